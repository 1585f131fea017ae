// A kernel on a virtual clock for each test, with the test driver loaded on demand; a test
// ends with no breach of the kernel's rules it did not expect and nothing left in the pool.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/base/clock.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pnp.h"
#include "platform/nt/pool.h"
#include "platform/nt/tests/test_driver.h"

namespace nt::testing {

class KernelTest : public ::testing::Test {
  protected:
    KernelTest() {
        kernel_->set_violation_handler([this](const Violation& v) { violations_.push_back(v); });
    }

    void TearDown() override {
        if (driver_ != nullptr) kernel_->drivers().Unload(driver_);
        kernel_->Shutdown();
        for (const auto& use : kernel_->pool().Outstanding()) {
            ADD_FAILURE() << "pool still holds " << use.blocks << " block(s), " << use.bytes
                          << " bytes, tag '" << use.tag << "'";
        }
        if (!expect_violations_) {
            for (const auto& v : violations_)
                ADD_FAILURE() << ViolationName(v.kind) << ": " << v.text;
        }
    }

    // Loads the test driver and adds one root device with it; returns the node.
    DevNode* AddTestDevice() {
        if (driver_ == nullptr) {
            EXPECT_EQ(kernel_->drivers().Load(TestDriverImage(), u"", &driver_), STATUS_SUCCESS);
        }
        DevNode* node = kernel_->pnp().CreateRootDevice(u"ROOT\\TESTDRV\\000" +
                                                        std::u16string(1, u'0' + nodes_++));
        EXPECT_EQ(kernel_->pnp().AddDrivers(node, {driver_}), STATUS_SUCCESS);
        return node;
    }
    static DEVICE_OBJECT* FunctionDevice(DevNode* node) { return node->pdo()->AttachedDevice; }

    qvx::VirtualClock clock_;
    std::unique_ptr<Kernel> kernel_ = std::make_unique<Kernel>(clock_);
    std::vector<Violation> violations_;
    bool expect_violations_ = false;
    DRIVER_OBJECT* driver_ = nullptr;
    int nodes_ = 0;
};

}  // namespace nt::testing
