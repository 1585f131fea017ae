// The Plug and Play manager's removal listeners: what user mode hears of a node's removal, and
// when, beside the requests the driver sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nt/tests/kernel_fixture.h"
#include "platform/nt/user_process.h"

namespace nt::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One thing a listener heard: the step, and how many requests the driver had seen by then.
struct Heard {
    RemovalStep step;
    LONG driver_requests;
    bool operator==(const Heard&) const = default;
};

class PnpRemovalTest : public KernelTest {
  protected:
    void SetUp() override {
        node_ = AddTestDevice();
        // Held, so that the driver's log can be read after its device is deleted.
        fdo_ = FunctionDevice(node_);
        ObReferenceObject(fdo_);
        ext_ = ExtensionOf(fdo_);
        ASSERT_EQ(kernel_->pnp().Start(node_), STATUS_SUCCESS);
        ext_->pnp_count = 0;
    }
    void TearDown() override {
        ObDereferenceObject(fdo_);
        KernelTest::TearDown();
    }
    int Listen(NTSTATUS query_answer) {
        return kernel_->pnp().SubscribeRemoval(
            [this, query_answer](DevNode* node, RemovalStep step) {
                EXPECT_EQ(node, node_);
                heard_.push_back({step, ext_->pnp_count});
                return step == RemovalStep::kQueryRemove ? query_answer : STATUS_SUCCESS;
            });
    }
    std::vector<UCHAR> DriverSaw() const {
        return {ext_->pnp_log, ext_->pnp_log + ext_->pnp_count};
    }

    DevNode* node_ = nullptr;
    DEVICE_OBJECT* fdo_ = nullptr;
    TestExtension* ext_ = nullptr;
    std::vector<Heard> heard_;
};

struct RemovalCase {
    const char* name;
    NTSTATUS listener_answer;
    NTSTATUS driver_answer;
    NTSTATUS result;
    std::vector<Heard> heard;
    std::vector<UCHAR> driver_saw;
    DevNodeState state;
};

class PnpRemovalCases : public PnpRemovalTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(PnpRemovalCases, ListenersHearTheStepsAroundTheDriversRequests) {
    const RemovalCase& c = GetParam();
    ext_->query_remove_answer = c.driver_answer;
    const int id = Listen(c.listener_answer);
    EXPECT_EQ(kernel_->pnp().Remove(node_), c.result);
    kernel_->pnp().UnsubscribeRemoval(id);
    EXPECT_THAT(heard_, ElementsAreArray(c.heard));
    EXPECT_THAT(DriverSaw(), ElementsAreArray(c.driver_saw));
    EXPECT_EQ(node_->state(), c.state);
    if (c.state != DevNodeState::Removed) {
        ext_->query_remove_answer = STATUS_SUCCESS;
        EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Removal, PnpRemovalCases,
    ::testing::Values(
        // User mode is asked before the driver; remove-complete comes after the remove request
        // (the driver's log is gone with its device then, so the count is the last one seen).
        RemovalCase{"Removed",
                    STATUS_SUCCESS,
                    STATUS_SUCCESS,
                    STATUS_SUCCESS,
                    {{RemovalStep::kQueryRemove, 0}, {RemovalStep::kRemoveComplete, 2}},
                    {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_REMOVE_DEVICE},
                    DevNodeState::Removed},
        // A program's veto: the driver hears nothing.
        RemovalCase{"VetoedByUserMode",
                    STATUS_DEVICE_BUSY,
                    STATUS_SUCCESS,
                    STATUS_DEVICE_BUSY,
                    {{RemovalStep::kQueryRemove, 0}, {RemovalStep::kRemoveCancelled, 0}},
                    {},
                    DevNodeState::Started},
        // The driver's veto: cancel-remove to the driver, then remove-cancelled to user mode.
        RemovalCase{"VetoedByTheDriver",
                    STATUS_SUCCESS,
                    STATUS_UNSUCCESSFUL,
                    STATUS_UNSUCCESSFUL,
                    {{RemovalStep::kQueryRemove, 0}, {RemovalStep::kRemoveCancelled, 2}},
                    {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE},
                    DevNodeState::Started}),
    [](const ::testing::TestParamInfo<RemovalCase>& param) { return param.param.name; });

// The reason user mode is asked first: a program that closes its file on the query lets a
// driver that refuses removal while a file is open go on.
TEST_F(PnpRemovalTest, AFileClosedOnTheQueryLetsTheRemovalGoOn) {
    ext_->veto_while_open = TRUE;
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\Device\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_DEVICE_BUSY);
    const int id = kernel_->pnp().SubscribeRemoval([&](DevNode*, RemovalStep step) {
        if (step == RemovalStep::kQueryRemove) process.CloseHandle(handle);
        return STATUS_SUCCESS;
    });
    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    EXPECT_EQ(node_->state(), DevNodeState::Removed);
    kernel_->pnp().UnsubscribeRemoval(id);
}

TEST_F(PnpRemovalTest, SurpriseRemovalIsRemoveCompleteAndUnsubscribedListenersHearNothing) {
    const int gone = Listen(STATUS_SUCCESS);
    kernel_->pnp().UnsubscribeRemoval(gone);
    std::vector<RemovalStep> steps;
    kernel_->pnp().SubscribeRemoval([&](DevNode*, RemovalStep step) {
        steps.push_back(step);
        return STATUS_SUCCESS;
    });
    kernel_->pnp().SurpriseRemove(node_);
    EXPECT_THAT(steps, ElementsAre(RemovalStep::kRemoveComplete));
    EXPECT_TRUE(heard_.empty());
    EXPECT_EQ(node_->state(), DevNodeState::Removed);
}

// A listener that waits on the clock (a program slow to answer) holds up no other removal: the
// second node's listener call runs at once, and an unsubscribe waits, through the clock, for
// the call still using its listener.
TEST_F(PnpRemovalTest, AListenerThatWaitsHoldsUpNoOtherRemoval) {
    DevNode* second = AddTestDevice();
    ASSERT_EQ(kernel_->pnp().Start(second), STATUS_SUCCESS);
    std::vector<std::pair<DevNode*, qvx::Nanos>> asked;  // guarded by the clock's taking turns
    const int id = kernel_->pnp().SubscribeRemoval([&](DevNode* node, RemovalStep step) {
        if (step != RemovalStep::kQueryRemove) return STATUS_SUCCESS;
        asked.emplace_back(node, clock_.now());
        if (node == node_) clock_.sleep_for(std::chrono::milliseconds(1000));
        return STATUS_SUCCESS;
    });
    NTSTATUS first_result = STATUS_PENDING;
    KTHREAD remover;
    remover.kernel = kernel_.get();
    remover.name = "first removal";
    qvx::ClockThread first = clock_.start_thread("first removal", [&] {
        ThreadBinding bound(&remover);
        first_result = kernel_->pnp().Remove(node_);
    });
    clock_.run_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kernel_->pnp().Remove(second), STATUS_SUCCESS);
    EXPECT_EQ(clock_.now(), std::chrono::milliseconds(10));
    kernel_->pnp().UnsubscribeRemoval(id);
    EXPECT_EQ(clock_.now(), std::chrono::milliseconds(1000));
    first.join();
    EXPECT_EQ(first_result, STATUS_SUCCESS);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(node_, qvx::Nanos(0)));
    EXPECT_EQ(asked[1], std::make_pair(second, qvx::Nanos(std::chrono::milliseconds(10))));
}

}  // namespace
}  // namespace nt::testing
