// The test machine.
#include "platform/win32/tests/win32_test_support.h"

#include <gtest/gtest.h>

namespace win::testing {

TestMachine::TestMachine(Storage storage, Flavour flavour) : flavour_(flavour) {
    if (storage == Storage::kMemory) {
        store_ = qvx::reg::testing::MemoryStore();
    } else {
        folder_.emplace();
        state_dir_ = folder_->Path();
        store_ = qvx::reg::testing::FileStore(state_dir_ / qvx::reg::kStoreFileName);
    }
}

std::unique_ptr<Process> TestMachine::MakeProcess(qvx::reg::AccessToken token, const char* name) {
    ProcessOptions options;
    options.name = name;
    options.store = store_.get();
    options.clock = &clock_;
    options.token = std::move(token);
    options.flavour = flavour_;
    options.state_dir = state_dir_;
    return std::make_unique<Process>(std::move(options));
}

std::unique_ptr<Process> TestMachine::UserProcess(std::uint32_t uid) {
    return MakeProcess(qvx::reg::testing::UserToken(uid), "user");
}

std::unique_ptr<Process> TestMachine::SystemProcess() {
    return MakeProcess(qvx::reg::testing::SystemToken(), "system");
}

}  // namespace win::testing
