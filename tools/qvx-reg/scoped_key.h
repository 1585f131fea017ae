// An open key of a session that is closed when it goes out of scope.
#pragma once

#include "platform/registry/session.h"

namespace qvx::regtool {

class ScopedKey {
  public:
    explicit ScopedKey(reg::Session& session) : session_(session) {}
    ~ScopedKey() { Reset(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY Get() const { return key_; }
    // For the session call that opens the key.
    HKEY* Receive() {
        Reset();
        return &key_;
    }
    void Reset() {
        if (key_ != nullptr) session_.CloseKey(key_);
        key_ = nullptr;
    }

  private:
    reg::Session& session_;
    HKEY key_ = nullptr;
};

}  // namespace qvx::regtool
