// Helpers for the store's tests: stores in memory or in a temporary folder, tokens, byte
// strings and a dump of a whole store for "nothing changed" checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/access_token.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"

namespace qvx::reg::testing {

// A folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();
    void Set(const char* name, const char* value);  // nullptr unsets

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::unique_ptr<Store> MemoryStore();
std::unique_ptr<Store> FileStore(const std::filesystem::path& file);

// Plain users 1000 and 1001 (Everyone, Users, their own SIDs) and the system account.
AccessToken UserToken(std::uint32_t uid = 1000);
AccessToken SystemToken();

std::vector<std::uint8_t> Bytes(std::string_view text);
std::vector<std::uint8_t> DwordBytes(DWORD value);
// Bytes from hexadecimal pairs, "0a ff 00": for data written out in tests.
std::vector<std::uint8_t> Hex(std::string_view pairs);

// Every key (path, fixed mark, security) and value (name, type, data) of the store, in a
// stable order; equal dumps mean equal stores.
std::string DumpStore(Store& store);

}  // namespace qvx::reg::testing
