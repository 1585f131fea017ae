// Fixtures for the user-mode layer's tests: a store in memory, a virtual clock and processes of
// two plain users and the system account on them, with the calling thread bound to one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/base/clock.h"
#include "platform/registry/state_dir.h"
#include "platform/registry/store.h"
#include "platform/registry/tests/registry_test_support.h"
#include "platform/win32/process.h"

namespace win::testing {

// A machine for one test: a store (in memory, or in a temporary state folder when files are
// wanted), a virtual clock, and processes made on them.
class TestMachine {
  public:
    enum class Storage { kMemory, kStateFolder };
    explicit TestMachine(Storage storage = Storage::kMemory, Flavour flavour = kDefaultFlavour);

    qvx::reg::Store& store() { return *store_; }
    qvx::VirtualClock& clock() { return clock_; }
    // The state folder (empty for a store in memory).
    const std::filesystem::path& state_dir() const { return state_dir_; }

    // A process acting as a plain user (uid 1000 or 1001), or as the system account.
    std::unique_ptr<Process> UserProcess(std::uint32_t uid = 1000);
    std::unique_ptr<Process> SystemProcess();
    std::unique_ptr<Process> MakeProcess(qvx::reg::AccessToken token, const char* name);

  private:
    std::optional<qvx::reg::testing::TempDir> folder_;
    std::filesystem::path state_dir_;
    std::unique_ptr<qvx::reg::Store> store_;
    qvx::VirtualClock clock_;
    Flavour flavour_;
};

}  // namespace win::testing
