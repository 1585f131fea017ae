// A pointer sink that keeps every record: for tests, and for a host with no desktop to move,
// where it prints one line per record.
#pragma once

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/backends/pointer_sink.h"
#include "platform/base/clock.h"

namespace qvx::backends {

class RecordingPointerSink final : public PointerSink {
  public:
    // clock: notified after each record, so that a wait on the records wakes (may be null).
    // echo: where to print a line per record (may be null).
    explicit RecordingPointerSink(Clock* clock = nullptr, std::FILE* echo = nullptr)
        : clock_(clock), echo_(echo) {}

    std::string name() const override { return "recorder"; }
    void deliver(const PointerRecord& record) override;

    // Safe to call inside a clock wait's predicate.
    std::vector<PointerRecord> records() const;
    std::size_t count() const;

  private:
    Clock* clock_;
    std::FILE* echo_;
    mutable std::mutex mutex_;
    std::vector<PointerRecord> records_;  // guarded by mutex_
};

}  // namespace qvx::backends
