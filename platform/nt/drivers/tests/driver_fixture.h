// A kernel on a virtual clock for each test of the system drivers, with a user process to call
// them; a test ends with its drivers unloaded, no breach of the kernel's rules and nothing left
// in the pool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"
#include "platform/nt/user_process.h"

namespace qvx::drivers::testing {

template <class ClockType>
class KernelOn : public ::testing::Test {
  protected:
    KernelOn() {
        kernel_->set_violation_handler(
            [this](const nt::Violation& v) { violations_.push_back(v); });
    }
    void TearDown() override {
        process_.reset();
        for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it)
            kernel_->drivers().Unload(*it);
        kernel_->Shutdown();
        for (const auto& use : kernel_->pool().Outstanding()) {
            ADD_FAILURE() << "pool still holds " << use.blocks << " block(s), tag '" << use.tag
                          << "'";
        }
        for (const auto& v : violations_)
            ADD_FAILURE() << nt::ViolationName(v.kind) << ": " << v.text;
    }
    // Keeps a loaded driver for unloading at the end.
    void Keep(nt::DRIVER_OBJECT* driver) {
        if (driver != nullptr) loaded_.push_back(driver);
    }
    nt::UserProcess& process() {
        if (!process_) process_ = std::make_unique<nt::UserProcess>(*kernel_, "app", "");
        return *process_;
    }

    ClockType clock_;
    std::unique_ptr<nt::Kernel> kernel_ = std::make_unique<nt::Kernel>(clock_);
    std::vector<nt::Violation> violations_;
    std::vector<nt::DRIVER_OBJECT*> loaded_;
    std::unique_ptr<nt::UserProcess> process_;
};

using DriverTest = KernelOn<qvx::VirtualClock>;

template <class Record>
std::vector<std::uint8_t> AsBytes(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

template <class Record>
Record FromBytes(const std::vector<std::uint8_t>& bytes) {
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(Record)));
    return record;
}

inline std::span<const std::uint8_t> Text(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qvx::drivers::testing
