// Timers and deferred calls on virtual time, the level checks, Plug and Play sequences, remove
// locks, WMI, the error log and the pool.
#include <array>
#include <cstring>

#include "platform/nt/deferred_calls.h"
#include "platform/nt/error_log.h"
#include "platform/nt/fault_injection.h"
#include "platform/nt/kernel_registry.h"
#include "platform/nt/object_names.h"
#include "platform/nt/tests/kernel_fixture.h"
#include "platform/nt/user_process.h"
#include "platform/nt/wait.h"
#include "platform/nt/work_item.h"

namespace nt::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// State shared between a test and Tick through the DPC context; level starts at 0xFF so a callback
// that never ran shows up.
struct Ticker {
    KTIMER timer;
    KDPC dpc;
    int ticks = 0;
    KIRQL level = 0xFF;
};

// The drivers' engine tick: a one-shot 55 ms timer re-armed from its own deferred call.
void Tick(KDPC*, PVOID context, PVOID, PVOID) {
    auto* t = static_cast<Ticker*>(context);
    ++t->ticks;
    t->level = KeGetCurrentIrql();
    LARGE_INTEGER due{};
    // A negative due time is relative, in 100 ns units: 550000 × 100 ns = 55 ms.
    due.QuadPart = -550000;
    // The timer is one-shot, so the tick keeps going only because each call arms it again.
    KeSetTimer(&t->timer, due, &t->dpc);
}

TEST_F(KernelTest, TimerRearmedFromItsDeferredCallTicksEvery55ms) {
    Ticker t;
    KeInitializeTimer(&t.timer);
    KeInitializeDpc(&t.dpc, Tick, &t);
    LARGE_INTEGER due{};
    due.QuadPart = -550000;
    // FALSE means the timer was not already queued.
    EXPECT_EQ(KeSetTimer(&t.timer, due, &t.dpc), FALSE);
    // Expiries fall at 55, 110, …, 495 ms, which is 9 within 549 ms; the tenth is at 550.
    clock_.run_for(549ms);
    EXPECT_EQ(t.ticks, 9);
    clock_.run_for(1ms);
    EXPECT_EQ(t.ticks, 10);
    // Deferred calls run at DISPATCH_LEVEL.
    EXPECT_EQ(t.level, DISPATCH_LEVEL);
    // TRUE because the last call armed the timer again, so it is queued.
    EXPECT_EQ(KeCancelTimer(&t.timer), TRUE);
    clock_.run_for(1s);
    EXPECT_EQ(t.ticks, 10);
    // The first cancel dequeued it, so nothing is left to cancel.
    EXPECT_EQ(KeCancelTimer(&t.timer), FALSE);
}

void Count(KDPC*, PVOID context, PVOID, PVOID) {
    ++*static_cast<int*>(context);
}

TEST_F(KernelTest, DeferredCallQueuedTwiceRunsOnceAndRemovedNeverRuns) {
    int runs = 0;
    KDPC dpc;
    KeInitializeDpc(&dpc, Count, &runs);
    // The second insert finds the DPC already queued and returns FALSE, so it still runs only
    // once.
    EXPECT_EQ(KeInsertQueueDpc(&dpc, nullptr, nullptr), TRUE);
    EXPECT_EQ(KeInsertQueueDpc(&dpc, nullptr, nullptr), FALSE);
    // Advancing the clock lets the deferred-call thread drain the queue.
    clock_.run_for(1ms);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(KeInsertQueueDpc(&dpc, nullptr, nullptr), TRUE);
    // Removal returns TRUE only while the DPC is queued, so the second attempt is FALSE and the
    // call never runs.
    EXPECT_EQ(KeRemoveQueueDpc(&dpc), TRUE);
    EXPECT_EQ(KeRemoveQueueDpc(&dpc), FALSE);
    clock_.run_for(1ms);
    EXPECT_EQ(runs, 1);
}

// Calls queued from an interrupt's context: the first queues the second.
struct InterruptCalls {
    KDPC first{};
    KDPC second{};
    KDPC removed{};
    std::vector<std::string> runs;
    // Where and at what level RunFirst ran, checked after the scope ends.
    PKTHREAD first_thread = nullptr;
    KIRQL first_level = PASSIVE_LEVEL;
};

void RunFirst(KDPC*, PVOID context, PVOID, PVOID) {
    auto* calls = static_cast<InterruptCalls*>(context);
    calls->runs.push_back("first");
    calls->first_thread = KeGetCurrentThread();
    calls->first_level = KeGetCurrentIrql();
    // Queued from inside a deferred call; the test shows it runs in the same drain, right after
    // this one.
    KeInsertQueueDpc(&calls->second, nullptr, nullptr);
}

void RunSecond(KDPC*, PVOID context, PVOID, PVOID) {
    static_cast<InterruptCalls*>(context)->runs.push_back("second");
}

void RunRemoved(KDPC*, PVOID context, PVOID, PVOID) {
    static_cast<InterruptCalls*>(context)->runs.push_back("removed");
}

TEST_F(KernelTest, CallsQueuedInAnInterruptScopeRunOnItsThreadWhenItEnds) {
    InterruptCalls calls;
    KeInitializeDpc(&calls.first, RunFirst, &calls);
    KeInitializeDpc(&calls.second, RunSecond, &calls);
    KeInitializeDpc(&calls.removed, RunRemoved, &calls);
    // A thread object made by hand to stand for the interrupt: bound to this kernel and already at
    // DISPATCH_LEVEL.
    KTHREAD interrupt;
    interrupt.kernel = kernel_.get();
    interrupt.irql = DISPATCH_LEVEL;
    interrupt.name = "interrupt";
    {
        // Makes interrupt the current thread until the end of the block.
        ThreadBinding binding(&interrupt);
        // Calls queued while the scope is open are held, then run on the current thread when the
        // outermost scope ends.
        DeferredCalls::InterruptScope scope(kernel_->deferred());
        // An inner scope leaves the calls to the outer one.
        { DeferredCalls::InterruptScope inner(kernel_->deferred()); }
        EXPECT_EQ(KeInsertQueueDpc(&calls.first, nullptr, nullptr), TRUE);
        EXPECT_EQ(KeInsertQueueDpc(&calls.first, nullptr, nullptr), FALSE);
        EXPECT_EQ(KeInsertQueueDpc(&calls.removed, nullptr, nullptr), TRUE);
        // Taken off the queue before the scope ends, so it never runs.
        EXPECT_EQ(KeRemoveQueueDpc(&calls.removed), TRUE);
        // Nothing runs while the scope is still open.
        EXPECT_TRUE(calls.runs.empty());
    }
    // Leaving the scope runs first, and the second it queued, in order.
    EXPECT_EQ(calls.runs, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(calls.first_thread, &interrupt);
    EXPECT_EQ(calls.first_level, DISPATCH_LEVEL);
    // Nothing was left to the deferred-call thread.
    clock_.run_for(1ms);
    EXPECT_EQ(calls.runs.size(), 2u);
}

TEST_F(KernelTest, PeriodicTimerAndWaitOnItsSignal) {
    int runs = 0;
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, Count, &runs);
    LARGE_INTEGER due{};
    due.QuadPart = -20000000;  // 2 s, the start retry
    // The period is in milliseconds, so after the first 2 s expiry the timer fires every 2 s.
    KeSetTimerEx(&timer, due, 2000, &dpc);
    // No timeout: the wait ends when the timer signals, which moves the virtual clock to exactly 2
    // s.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(clock_.now(), 2s);
    clock_.run_for(5s);
    EXPECT_EQ(runs, 3);  // at 2, 4 and 6 s
    // Cancelled before timer and dpc leave scope, so no later expiry touches them.
    KeCancelTimer(&timer);
}

struct PollState {
    bool flag = false;
    qvx::Nanos cleared_at{};
    KIRQL work_level = 0xFF;
};

// A passive work item polling in 10 ms sleeps lets a deferred call run and change its flag.
TEST_F(KernelTest, PassiveThreadSleepingIn10msStepsLetsDeferredCallsRun) {
    // Only flag is set; the worker loops until the timer's call clears it.
    PollState state{true};
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    // A lambda with no captures converts to the function pointer KeInitializeDpc takes.
    KeInitializeDpc(
        &dpc, [](KDPC*, PVOID c, PVOID, PVOID) { static_cast<PollState*>(c)->flag = false; },
        &state);
    LARGE_INTEGER due{};
    due.QuadPart = -300000;  // 30 ms
    KeSetTimer(&timer, due, &dpc);
    WORK_QUEUE_ITEM item;
    ExInitializeWorkItem(
        &item,
        [](PVOID c) {
            auto* s = static_cast<PollState*>(c);
            s->work_level = KeGetCurrentIrql();
            LARGE_INTEGER step{};
            // 100000 × 100 ns = 10 ms per sleep.
            step.QuadPart = -100000;
            while (s->flag)
                KeDelayExecutionThread(KernelMode, FALSE, &step);
            s->cleared_at = CurrentKernel().clock().now();
        },
        &state);
    // The delayed work queue runs the item at PASSIVE_LEVEL, where sleeping is allowed.
    ExQueueWorkItem(&item, DelayedWorkQueue);
    clock_.run_for(100ms);
    EXPECT_EQ(state.work_level, PASSIVE_LEVEL);
    // The worker wakes at 10, 20 and 30 ms; the timer's call at 30 ms has already cleared the
    // flag, so the loop ends at 30 and not 40.
    EXPECT_EQ(state.cleared_at, 30ms);
}

struct LevelCase {
    const char* name;
    void (*call)();
    ViolationKind expected;
};

// Each LevelCase makes one call at DISPATCH_LEVEL and names the violation it should cause.
class LevelCheckTest : public KernelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelCheckTest, CallAtDispatchLevelIsReported) {
    // Tells TearDown not to fail on the violations this test is meant to cause.
    expect_violations_ = true;
    KIRQL old = 0;
    // The call runs at DISPATCH_LEVEL, and the old level is restored afterwards.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    GetParam().call();
    KeLowerIrql(old);
    // Exactly one violation, so a call does not trigger two reports.
    ASSERT_EQ(violations_.size(), 1u);
    EXPECT_EQ(violations_[0].kind, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelCheckTest,
    ::testing::Values(LevelCase{"WaitWithTimeOut",
                                [] {
                                    KEVENT e;
                                    KeInitializeEvent(&e, NotificationEvent, FALSE);
                                    LARGE_INTEGER span{};
                                    // 10000 × 100 ns = 1 ms; the wait still times out after
                                    // reporting the violation.
                                    span.QuadPart = -10000;
                                    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode,
                                                                    FALSE, &span),
                                              STATUS_TIMEOUT);
                                },
                                ViolationKind::WaitAbovePassive},
                      LevelCase{"Delay",
                                [] {
                                    LARGE_INTEGER span{};
                                    span.QuadPart = -10000;
                                    KeDelayExecutionThread(KernelMode, FALSE, &span);
                                },
                                ViolationKind::WaitAbovePassive},
                      LevelCase{"RegistryRead",
                                [] {
                                    UNICODE_STRING name{};
                                    RtlInitUnicodeString(&name, u"\\REGISTRY\\MACHINE\\SYSTEM");
                                    OBJECT_ATTRIBUTES attributes;
                                    InitializeObjectAttributes(
                                        &attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
                                    HANDLE key = nullptr;
                                    // The registry refuses the open at DISPATCH_LEVEL, besides
                                    // reporting pageable code run above passive.
                                    EXPECT_EQ(ZwOpenKey(&key, KEY_READ, &attributes),
                                              STATUS_UNSUCCESSFUL);
                                },
                                ViolationKind::PageableAbovePassive}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(KernelTest, PollAtDispatchLevelIsAllowed) {
    KEVENT e;
    KeInitializeEvent(&e, SynchronizationEvent, TRUE);
    KIRQL old = 0;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // A zero timeout polls the state and does not block, so it is allowed at DISPATCH_LEVEL.
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    // A synchronisation event is reset by the wait it satisfies.
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeLowerIrql(old);
}

TEST_F(KernelTest, StartSendsStartThenCapabilitiesThenDeviceState) {
    DevNode* node = AddTestDevice();
    TestExtension* ext = ExtensionOf(FunctionDevice(node));
    EXPECT_EQ(kernel_->pnp().Start(node), STATUS_SUCCESS);
    EXPECT_EQ(node->state(), DevNodeState::Started);
    EXPECT_THAT(
        std::vector<UCHAR>(ext->pnp_log, ext->pnp_log + ext->pnp_count),
        ElementsAre(IRP_MN_START_DEVICE, IRP_MN_QUERY_CAPABILITIES, IRP_MN_QUERY_PNP_DEVICE_STATE));
    // Both capabilities come from the driver's answer to IRP_MN_QUERY_CAPABILITIES, sent as part
    // of Start.
    EXPECT_EQ(node->capabilities().SurpriseRemovalOK, 1u);
    EXPECT_EQ(node->capabilities().DeviceState[PowerSystemSleeping3], PowerDeviceD3);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

TEST_F(KernelTest, VetoedQueryRemoveIsCancelledAndTheDeviceStays) {
    DevNode* node = AddTestDevice();
    TestExtension* ext = ExtensionOf(FunctionDevice(node));
    kernel_->pnp().Start(node);
    // The driver answers the next query-remove with this status, vetoing it.
    ext->query_remove_answer = STATUS_DEVICE_BUSY;
    // The log is cleared so only the IRPs that Remove sends are compared.
    ext->pnp_count = 0;
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_DEVICE_BUSY);
    EXPECT_THAT(std::vector<UCHAR>(ext->pnp_log, ext->pnp_log + ext->pnp_count),
                ElementsAre(IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE));
    EXPECT_EQ(node->state(), DevNodeState::Started);
    // The vetoed device is still named and can be opened.
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    EXPECT_EQ(process.CreateFile(u"\\Device\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    process.CloseHandle(handle);
    ext->query_remove_answer = STATUS_SUCCESS;
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    // After a real removal the device name no longer resolves.
    EXPECT_EQ(kernel_->names().ReferenceDevice(u"\\Device\\TestDrv0", &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(KernelTest, SurpriseRemovalWithARequestOutstandingRemovesAfterTheLastClose) {
    DevNode* node = AddTestDevice();
    TestExtension* ext = ExtensionOf(FunctionDevice(node));
    kernel_->pnp().Start(node);
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\Device\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    IoResult read;
    // The reader runs on its own virtual-clock thread because the pended read blocks until it is
    // cancelled.
    qvx::ClockThread reader = clock_.start_thread("reader", [&] {
        std::array<std::uint8_t, 1> byte{};
        read = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte);
    });
    // Gives the read time to reach the driver and pend there.
    clock_.run_for(10ms);
    ext->pnp_count = 0;
    kernel_->pnp().SurpriseRemove(node);
    EXPECT_EQ(node->state(), DevNodeState::SurpriseRemoved);
    EXPECT_THAT(std::vector<UCHAR>(ext->pnp_log, ext->pnp_log + ext->pnp_count),
                ElementsAre(IRP_MN_SURPRISE_REMOVAL));
    HANDLE second = nullptr;
    // A surprise-removed device refuses new opens.
    EXPECT_EQ(process.CreateFile(u"\\Device\\TestDrv0", 0, 0, &second), STATUS_DELETE_PENDING);

    process.CloseHandle(handle);  // cleanup cancels the read; the close lets removal go on
    reader.join();
    EXPECT_EQ(read.status, STATUS_CANCELLED);
    // One more step lets the removal that was waiting on the last close finish.
    clock_.run_for(1ms);
    EXPECT_EQ(node->state(), DevNodeState::Removed);
}

TEST_F(KernelTest, RemovalWaitsUntilEveryRemoveLockHoldIsReleased) {
    DevNode* node = AddTestDevice();
    TestExtension* ext = ExtensionOf(FunctionDevice(node));
    kernel_->pnp().Start(node);
    int tag = 0;
    // The tag's address marks this hold; the release must pass the same tag.
    ASSERT_EQ(IoAcquireRemoveLock(&ext->remove_lock, &tag), STATUS_SUCCESS);
    qvx::Nanos removed_at{};
    // Remove blocks until every hold is released, so it runs on its own system thread.
    qvx::ClockThread remover = kernel_->StartSystemThread("remover", [&] {
        EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
        removed_at = clock_.now();
    });
    // For these 100 ms Remove stays blocked on the hold taken above.
    clock_.run_for(100ms);
    // Removal has begun: a new hold is refused while the old one is still out.
    EXPECT_EQ(IoAcquireRemoveLock(&ext->remove_lock, &tag), STATUS_DELETE_PENDING);
    // Releasing the last hold lets Remove finish at the same virtual time, 100 ms.
    IoReleaseRemoveLock(&ext->remove_lock, &tag);
    remover.join();
    EXPECT_EQ(removed_at, 100ms);
}

TEST_F(KernelTest, WmiQueryOfTheNamedBlock) {
    DevNode* node = AddTestDevice();
    kernel_->pnp().Start(node);
    auto results = kernel_->wmi().QueryDataBlock(kTestBlockGuid);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, STATUS_SUCCESS);
    // {ConnectorType 0, DataQueueSize 100, ErrorCount 0, Buttons 2, HardwareType 0}, little-endian.
    EXPECT_THAT(results[0].data,
                ElementsAre(0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0));
    // The instance is named after the PDO's device name.
    EXPECT_EQ(results[0].instance_name, DeviceName(node->pdo()));
    // A 10-byte buffer is below the 20 bytes the five 4-byte fields need, so the call reports the
    // size instead of data.
    results = kernel_->wmi().QueryDataBlock(kTestBlockGuid, 10);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(results[0].size_needed, 20u);
    // Writing the block is refused as read-only.
    EXPECT_EQ(kernel_->wmi().SetDataBlock(kTestBlockGuid, std::vector<std::uint8_t>(20)),
              STATUS_WMI_READ_ONLY);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
    // Removing the device also takes its WMI registration away.
    EXPECT_EQ(kernel_->wmi().registered_count(), 0u);
}

struct LogCase {
    const char* name;
    std::size_t string_chars;
    bool string_kept;
};

class ErrorLogTest : public KernelTest, public ::testing::WithParamInterface<LogCase> {};

// 48 bytes of packet and (n + 1) UTF-16 units of string: 51 characters fill 152 bytes exactly.
TEST_P(ErrorLogTest, InsertionStringKeptOnlyWithinTheSizeLimit) {
    DevNode* node = AddTestDevice();
    // A string of n 'C's, so the size limit can be hit exactly.
    const std::u16string port(GetParam().string_chars, u'C');
    LogWithString(FunctionDevice(node), kCodeNotFound, 17, port);
    const auto entries = kernel_->error_log().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, kCodeNotFound);
    EXPECT_EQ(entries[0].unique_value, 17u);
    EXPECT_EQ(entries[0].device_name, u"\\Device\\TestDrv0");
    EXPECT_EQ(entries[0].source, u"TestDrv");
    EXPECT_EQ(entries[0].system_time, qvx::VirtualClock::kDefaultStartSystemTime);
    // When the string is dropped, the message keeps the literal %2 placeholder.
    const std::string shown = GetParam().string_kept ? std::string(port.begin(), port.end()) : "%2";
    EXPECT_EQ(entries[0].message, "Touchscreen was not found on communications port " + shown +
                                      " for device \\Device\\TestDrv0");
    EXPECT_EQ(entries[0].strings.size(), GetParam().string_kept ? 1u : 0u);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

// 48 + (51 + 1) × 2 = 152 fits; 52 characters need 154 bytes and go over.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorLogTest,
                         ::testing::Values(LogCase{"ShortPortName", 4, true},
                                           LogCase{"AtTheLimit", 51, true},
                                           LogCase{"OneOverTheLimit", 52, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(KernelTest, ErrorLogEntryAboveTheLimitIsRefused) {
    DevNode* node = AddTestDevice();
    // 153 is one byte over the 152-byte limit, so no entry is given.
    EXPECT_EQ(IoAllocateErrorLogEntry(FunctionDevice(node), 153), nullptr);
    PVOID entry = IoAllocateErrorLogEntry(FunctionDevice(node), 152);
    EXPECT_NE(entry, nullptr);
    IoFreeErrorLogEntry(entry);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

TEST_F(KernelTest, NameCollisionAndInjectedFailures) {
    DevNode* first = AddTestDevice();
    DevNode* second = AddTestDevice();  // takes the next free name
    EXPECT_EQ(DeviceName(FunctionDevice(second)), u"\\Device\\TestDrv1");
    DEVICE_OBJECT* device = nullptr;
    UNICODE_STRING name{};
    // The lowercase name collides with TestDrv0 because device names are compared without regard
    // to case.
    RtlInitUnicodeString(&name, u"\\device\\testdrv0");
    EXPECT_EQ(IoCreateDevice(driver_, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
              STATUS_OBJECT_NAME_COLLISION);
    DevNode* third = kernel_->pnp().CreateRootDevice(u"ROOT\\TESTDRV\\0009");
    // Makes only the next device creation fail, so third ends up with no device.
    kernel_->faults().FailNext(Fault::DeviceCreation);
    EXPECT_EQ(kernel_->pnp().AddDrivers(third, {driver_}), STATUS_INSUFFICIENT_RESOURCES);
    kernel_->faults().FailNext(Fault::PoolAllocation);
    // Only one allocation fails; the same request right after succeeds.
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 16, PoolTag("QvxT")), nullptr);
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 16, PoolTag("QvxT"));
    ASSERT_EQ(kernel_->pool().Outstanding().size(), 2u);  // the devices, and this block
    EXPECT_EQ(kernel_->pool().Outstanding()[0].tag, "QvxT");
    // Freed so the pool check in TearDown finds no block with this tag.
    ExFreePool(block);
    EXPECT_EQ(kernel_->pnp().Remove(first), STATUS_SUCCESS);
    EXPECT_EQ(kernel_->pnp().Remove(second), STATUS_SUCCESS);
    // Removing third succeeds even though its driver never created a device.
    EXPECT_EQ(kernel_->pnp().Remove(third), STATUS_SUCCESS);
}

}  // namespace
}  // namespace nt::testing
