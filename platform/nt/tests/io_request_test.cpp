// Requests through a device stack: buffered round trips from user mode, completion routines,
// pending requests ended by a timer's deferred call, and cancellation against completion.
#include <array>
#include <cstring>
#include <optional>

#include "platform/nt/io_build.h"
#include "platform/nt/io_call.h"
#include "platform/nt/object_names.h"
#include "platform/nt/tests/kernel_fixture.h"
#include "platform/nt/user_process.h"
#include "platform/nt/wait.h"

namespace nt::testing {
namespace {

using namespace std::chrono_literals;

class IoRequestTest : public KernelTest {
  protected:
    void SetUp() override {
        node_ = AddTestDevice();
        ASSERT_EQ(kernel_->pnp().Start(node_), STATUS_SUCCESS);
        ext_ = ExtensionOf(FunctionDevice(node_));
        UNICODE_STRING link{};
        UNICODE_STRING target{};
        RtlInitUnicodeString(&link, u"\\DosDevices\\TestDrv0");
        RtlInitUnicodeString(&target, u"\\Device\\TestDrv0");
        ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
    }
    void TearDown() override {
        UNICODE_STRING link{};
        RtlInitUnicodeString(&link, u"\\DosDevices\\TestDrv0");
        IoDeleteSymbolicLink(&link);
        EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
        KernelTest::TearDown();
    }

    // Sends a control code from the kernel (this thread) as the drivers' synchronous requests
    // do: wait with a time-out, then cancel and wait for the end.
    NTSTATUS SendWithTimeout(ULONG code, std::chrono::milliseconds timeout, UCHAR* out) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK status{};
        IRP* irp = IoBuildDeviceIoControlRequest(code, FunctionDevice(node_), nullptr, 0, out, 1,
                                                 FALSE, &done, &status);
        if (IoCallDriver(FunctionDevice(node_), irp) == STATUS_PENDING) {
            LARGE_INTEGER wait{};
            wait.QuadPart =
                -std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count() / 100;
            if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &wait) ==
                STATUS_TIMEOUT) {
                IoCancelIrp(irp);
                KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            }
        }
        return status.Status;
    }

    void ArmCompletion(UserProcess& process, HANDLE handle, std::uint32_t ms) {
        std::array<std::uint8_t, 4> in{};
        std::memcpy(in.data(), &ms, 4);
        EXPECT_EQ(process.DeviceIoControl(handle, kIoctlArmCompletion, in, {}).status,
                  STATUS_SUCCESS);
    }

    DevNode* node_ = nullptr;
    TestExtension* ext_ = nullptr;
};

TEST_F(IoRequestTest, BufferedControlCopiesInAndOutThroughOneBuffer) {
    UserProcess process(*kernel_, "app", "S-1-5-21-1000");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\\\.\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    const std::array<std::uint8_t, 4> in{1, 2, 3, 4};
    std::array<std::uint8_t, 8> out{};
    const IoResult echo = process.DeviceIoControl(handle, kIoctlEcho, in, out);
    EXPECT_EQ(echo.status, STATUS_SUCCESS);
    EXPECT_EQ(echo.information, 4u);
    EXPECT_THAT(out, ::testing::ElementsAre(1, 2, 3, 4, 0, 0, 0, 0));

    // An error status (here a driver's private one) brings no output back.
    std::array<std::uint8_t, 4> untouched{9, 9, 9, 9};
    const IoResult failed = process.DeviceIoControl(handle, kIoctlFailPrivate, {}, untouched);
    EXPECT_EQ(failed.status, STATUS_QVX_PRIVATE_5);
    EXPECT_THAT(untouched, ::testing::ElementsAre(9, 9, 9, 9));

    // The driver sees the calling thread's user.
    std::array<std::uint8_t, 32> who{};
    process.DeviceIoControl(handle, kIoctlWhoCalls, {}, who);
    EXPECT_STREQ(reinterpret_cast<const char*>(who.data()), "S-1-5-21-1000");
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_INVALID_HANDLE);
}

TEST_F(IoRequestTest, PendingReadEndsWhenTheTimersDeferredCallCompletesIt) {
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\??\\testdrv0", 0, 0, &handle), STATUS_SUCCESS);
    ArmCompletion(process, handle, 55);
    std::array<std::uint8_t, 1> byte{};
    const IoResult read = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.information, 1u);
    EXPECT_EQ(byte[0], 0x5A);
    EXPECT_EQ(clock_.now(), 55ms);
    process.CloseHandle(handle);
}

TEST_F(IoRequestTest, ClosingTheHandleCancelsItsPendingReadThroughCleanup) {
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\\\.\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    IoResult read;
    qvx::ClockThread reader = clock_.start_thread("reader", [&] {
        std::array<std::uint8_t, 1> byte{};
        read = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte);
    });
    clock_.run_for(100ms);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
    reader.join();
    EXPECT_EQ(read.status, STATUS_CANCELLED);
    EXPECT_EQ(ext_->cancellations, 1);
    EXPECT_EQ(ext_->open_handles, 0);
}

// CancelIo ends the requests under way on the handle's file and nothing else: a second handle
// of the same device cancels nothing, the handle stays open and serves the next request.
TEST_F(IoRequestTest, CancelIoEndsThePendingRequestsOfThatHandleOnly) {
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    HANDLE other = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\\\.\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    ASSERT_EQ(process.CreateFile(u"\\\\.\\TestDrv0", 0, 0, &other), STATUS_SUCCESS);
    std::optional<IoResult> read;
    qvx::ClockThread reader = clock_.start_thread("reader", [&] {
        std::array<std::uint8_t, 1> byte{};
        read = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte);
    });
    clock_.run_for(100ms);
    EXPECT_EQ(process.CancelIo(other), STATUS_SUCCESS);
    clock_.run_for(100ms);
    EXPECT_FALSE(read.has_value());
    EXPECT_EQ(ext_->cancellations, 0);

    EXPECT_EQ(process.CancelIo(handle), STATUS_SUCCESS);
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, STATUS_CANCELLED);
    EXPECT_EQ(read->information, 0u);
    EXPECT_EQ(ext_->cancellations, 1);
    EXPECT_EQ(ext_->open_handles, 2);
    EXPECT_EQ(clock_.now(), 200ms);

    // Nothing under way: nothing to do. The handle still reads.
    EXPECT_EQ(process.CancelIo(handle), STATUS_SUCCESS);
    ArmCompletion(process, handle, 30);
    std::array<std::uint8_t, 1> byte{};
    const IoResult next = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte);
    EXPECT_EQ(next.status, STATUS_SUCCESS);
    EXPECT_EQ(byte[0], 0x5A);
    EXPECT_EQ(ext_->cancellations, 1);

    EXPECT_EQ(process.CloseHandle(other), STATUS_SUCCESS);
    EXPECT_EQ(process.CancelIo(other), STATUS_INVALID_HANDLE);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
}

// A process whose program has gone: the request under way is cancelled, and one that comes
// after (sent before the program went, run after its files' cleanup) never reaches the driver.
TEST_F(IoRequestTest, AnExitingProcessCancelsItsRequestsAndRefusesLaterOnes) {
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\\\.\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    std::optional<IoResult> read;
    qvx::ClockThread reader = clock_.start_thread("reader", [&] {
        std::array<std::uint8_t, 1> byte{};
        read = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte);
    });
    clock_.run_for(100ms);
    process.Exit();
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, STATUS_CANCELLED);
    EXPECT_EQ(ext_->cancellations, 1);

    std::array<std::uint8_t, 4> in{30, 0, 0, 0};
    const IoResult late = process.DeviceIoControl(handle, kIoctlArmCompletion, in, {});
    EXPECT_EQ(late.status, STATUS_CANCELLED);
    EXPECT_EQ(ext_->cancellations, 1);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
}

// Requests and a cancellation numbered in the order a client sent them, then run in another
// order, as the host's workers may: a request sent before the cancellation ends cancelled
// without reaching the driver even when it comes after it; one sent after it is not touched.
TEST_F(IoRequestTest, ACancellationEndsTheRequestsSentBeforeItWhenEverTheyRun) {
    UserProcess process(*kernel_, "app", "");
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(u"\\\\.\\TestDrv0", 0, 0, &handle), STATUS_SUCCESS);
    const std::uint64_t echo_ticket = process.RequestTicket(handle);  // an echo is sent,
    const std::uint64_t cancel = process.CancelTicket(handle);        // then a cancellation,
    const std::uint64_t read_ticket = process.RequestTicket(handle);  // then a read
    EXPECT_EQ(echo_ticket, 0u);
    EXPECT_EQ(cancel, 1u);
    EXPECT_EQ(read_ticket, 1u);

    std::optional<IoResult> read;
    qvx::ClockThread reader = clock_.start_thread("reader", [&] {
        std::array<std::uint8_t, 1> byte{};
        read = process.DeviceIoControl(handle, kIoctlPendRead, {}, byte, read_ticket);
    });
    clock_.run_for(10ms);
    EXPECT_EQ(process.CancelIo(handle, cancel), STATUS_SUCCESS);
    clock_.run_for(10ms);
    EXPECT_FALSE(read.has_value());

    const std::array<std::uint8_t, 2> in{7, 8};
    std::array<std::uint8_t, 2> out{};
    const IoResult echo = process.DeviceIoControl(handle, kIoctlEcho, in, out, echo_ticket);
    EXPECT_EQ(echo.status, STATUS_CANCELLED);
    EXPECT_EQ(echo.information, 0u);
    EXPECT_THAT(out, ::testing::ElementsAre(0, 0));
    EXPECT_EQ(ext_->cancellations, 0);

    EXPECT_EQ(process.CancelIo(handle), STATUS_SUCCESS);
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, STATUS_CANCELLED);
    EXPECT_EQ(ext_->cancellations, 1);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
}

// A synchronous request waited for with a time-out and cancelled when it runs out: exactly one
// of the completion and the cancellation ends it, whichever comes first.
struct RaceCase {
    const char* name;
    std::uint32_t complete_after_ms;  // 0: never
    NTSTATUS expected;
    LONG completions;
    LONG cancellations;
};

class CancelRaceTest : public IoRequestTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(CancelRaceTest, ExactlyOneEndsTheRequest) {
    const RaceCase& c = GetParam();
    if (c.complete_after_ms != 0) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(c.complete_after_ms) * 10000;
        KeSetTimer(&ext_->completion_timer, due, &ext_->completion_dpc);
    }
    UCHAR out = 0;
    EXPECT_EQ(SendWithTimeout(kIoctlPendRead, 5000ms, &out), c.expected);
    EXPECT_EQ(ext_->completions, c.completions);
    EXPECT_EQ(ext_->cancellations, c.cancellations);
    EXPECT_EQ(out, c.expected == STATUS_SUCCESS ? 0x5A : 0);
    clock_.run_for(2000ms);  // a completion due later finds nothing to complete
    EXPECT_EQ(ext_->completions + ext_->cancellations, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelRaceTest,
    ::testing::Values(RaceCase{"CompletedLongBeforeTheTimeOut", 10, STATUS_SUCCESS, 1, 0},
                      RaceCase{"NeverCompleted", 0, STATUS_CANCELLED, 0, 1},
                      RaceCase{"CompletedAfterTheTimeOut", 6000, STATUS_CANCELLED, 0, 1},
                      // Both at 5 s: the waiting thread sees its time-out first and cancels;
                      // the timer's deferred call then finds no cancel routine to take.
                      RaceCase{"CompletedAtTheTimeOut", 5000, STATUS_CANCELLED, 0, 1}),
    [](const auto& test) { return std::string(test.param.name); });

struct RoutineLog {
    int calls = 0;
    DEVICE_OBJECT* device = reinterpret_cast<DEVICE_OBJECT*>(1);
    IO_STATUS_BLOCK status{};
    NTSTATUS answer = STATUS_MORE_PROCESSING_REQUIRED;
};

NTSTATUS RecordCompletion(DEVICE_OBJECT* device, IRP* irp, PVOID context) {
    auto* log = static_cast<RoutineLog*>(context);
    ++log->calls;
    log->device = device;
    log->status = irp->IoStatus;
    return log->answer;
}

TEST_F(IoRequestTest, DriverRequestComesBackToItsCompletionRoutine) {
    DEVICE_OBJECT* top = FunctionDevice(node_);
    ASSERT_EQ(top->StackSize, 2);  // the function device over the root bus's device
    IRP* irp = IoAllocateIrp(top->StackSize, FALSE);
    std::array<std::uint8_t, 4> buffer{7, 7, 7, 7};
    irp->AssociatedIrp.SystemBuffer = buffer.data();
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kIoctlEcho;
    next->Parameters.DeviceIoControl.InputBufferLength = 4;
    next->Parameters.DeviceIoControl.OutputBufferLength = 4;
    RoutineLog log;
    IoSetCompletionRoutine(irp, RecordCompletion, &log, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(top, irp), STATUS_SUCCESS);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.device, nullptr);  // the routine of the request's maker sees no device
    EXPECT_EQ(log.status.Status, STATUS_SUCCESS);
    EXPECT_EQ(log.status.Information, 4u);
    // The same packet, reinitialised, serves again.
    IoInitializeIrp(irp, irp->Size, top->StackSize);
    EXPECT_EQ(irp->CurrentLocation, top->StackSize + 1);
    IoFreeIrp(irp);
}

TEST_F(IoRequestTest, DriverRequestNotTakenBackByItsRoutineIsAViolation) {
    expect_violations_ = true;
    DEVICE_OBJECT* top = FunctionDevice(node_);
    IRP* irp = IoAllocateIrp(top->StackSize, FALSE);
    std::array<std::uint8_t, 4> buffer{};
    irp->AssociatedIrp.SystemBuffer = buffer.data();
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kIoctlEcho;
    RoutineLog log;
    log.answer = STATUS_SUCCESS;
    IoSetCompletionRoutine(irp, RecordCompletion, &log, TRUE, TRUE, TRUE);
    IoCallDriver(top, irp);
    ASSERT_EQ(violations_.size(), 1u);
    EXPECT_EQ(violations_[0].kind, ViolationKind::DriverIrpReachedIoCompletion);
    IoFreeIrp(irp);
}

TEST_F(IoRequestTest, PassingARequestBeyondTheStackIsAViolation) {
    expect_violations_ = true;
    IRP* irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    // The function device passes unknown requests down... this one has only one location.
    IoSetNextIrpStackLocation(irp);
    EXPECT_EQ(IoCallDriver(FunctionDevice(node_), irp), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(violations_.size(), 1u);
    EXPECT_EQ(violations_[0].kind, ViolationKind::IrpStackOverflow);
    IoFreeIrp(irp);
}

}  // namespace
}  // namespace nt::testing
