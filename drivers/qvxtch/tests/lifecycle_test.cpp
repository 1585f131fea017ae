// Shut down and reload while control requests are under way, and ports that are no serial
// port or fail every read: the driver waits for what runs on the port before it closes it, a
// port change waits for the session that owns the line, and a broken port costs one attempt
// and one log entry every two seconds instead of a busy loop.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "drivers/qvxtch/qvxtch_control.h"
#include "drivers/qvxtch/tests/qvxtch_fixture.h"
#include "platform/nt/device_object.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/io_call.h"

namespace qvxtch::testing {
namespace {

using testing_support::RegistryLayout;
using testing_support::Text;

constexpr std::uint32_t kNotFound = 0xE0070005;
constexpr std::uint32_t kInternalError = 0xE0070007;

std::vector<std::uint8_t> SessionOpenInput(std::int32_t timeout_ms) {
    SessionOpen open{};
    open.byte_timeout_ms = timeout_ms;
    std::vector<std::uint8_t> input(sizeof open);
    std::memcpy(input.data(), &open, sizeof open);
    return input;
}

// A serial port whose every read fails at once, as a port whose hardware went away does; its
// other requests succeed. It counts its opens and reads.
struct BrokenPortCounts {
    std::atomic<int> opens{0};
    std::atomic<int> reads{0};
};
BrokenPortCounts* broken_counts = nullptr;

NTSTATUS BrokenPortComplete(nt::IRP* irp, NTSTATUS status, nt::ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    nt::IoCompleteRequest(irp, 0);
    return status;
}

NTSTATUS BrokenPortDispatch(nt::DEVICE_OBJECT*, nt::IRP* irp) {
    const nt::IO_STACK_LOCATION* stack = nt::IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
        case nt::IRP_MJ_CREATE:
            ++broken_counts->opens;
            return BrokenPortComplete(irp, STATUS_SUCCESS);
        case nt::IRP_MJ_READ:
            ++broken_counts->reads;
            return BrokenPortComplete(irp, STATUS_DEVICE_NOT_CONNECTED);
        case nt::IRP_MJ_WRITE:
            return BrokenPortComplete(irp, STATUS_SUCCESS, stack->Parameters.Write.Length);
        case nt::IRP_MJ_DEVICE_CONTROL:
            return BrokenPortComplete(irp, STATUS_SUCCESS,
                                      stack->Parameters.DeviceIoControl.OutputBufferLength);
        default:
            return BrokenPortComplete(irp, STATUS_SUCCESS);
    }
}

void BrokenPortUnload(nt::DRIVER_OBJECT* driver) {
    while (driver->DeviceObject != nullptr)
        nt::IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS BrokenPortEntry(nt::DRIVER_OBJECT* driver, nt::UNICODE_STRING*) {
    for (int major : {nt::IRP_MJ_CREATE, nt::IRP_MJ_CLOSE, nt::IRP_MJ_CLEANUP, nt::IRP_MJ_READ,
                      nt::IRP_MJ_WRITE, nt::IRP_MJ_DEVICE_CONTROL}) {
        driver->MajorFunction[major] = BrokenPortDispatch;
    }
    driver->DriverUnload = BrokenPortUnload;
    nt::UNICODE_STRING name{};
    nt::RtlInitUnicodeString(&name, u"\\Device\\BrokenSerial0");
    nt::DEVICE_OBJECT* device = nullptr;
    const NTSTATUS status =
        nt::IoCreateDevice(driver, 0, &name, nt::FILE_DEVICE_SERIAL_PORT, 0, nt::FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    device->Flags |= nt::DO_BUFFERED_IO;
    device->Flags &= ~nt::DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

using LifecycleTest = QvxTchTest;

struct WaitingRequestCase {
    const char* name;
    std::uint32_t code;
    std::int32_t byte_timeout_ms;
    bool surprise;
    NTSTATUS expected;
    int ends_after_ms;  // from the removal
};

class RemovalWithAWaitingRequest : public LifecycleTest,
                                   public ::testing::WithParamInterface<WaitingRequestCase> {};

// The controller stays silent, so the request is still polling (or pending) when the device
// goes; it ends with the removal, and nothing it uses is freed under it.
TEST_P(RemovalWithAWaitingRequest, EndsTheRequestBeforeThePortGoes) {
    const WaitingRequestCase& c = GetParam();
    AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    HANDLE control = OpenControl();
    ASSERT_EQ(Control(control, IOCTL_QVX_OPEN_SESSION, SessionOpenInput(c.byte_timeout_ms)).status,
              STATUS_SUCCESS);
    RunAside(control, c.code, 80);
    clock_.run_for(505ms);  // between two 10 ms polls
    ASSERT_FALSE(AsideDone());

    const qvx::Nanos removed_at = clock_.now();
    if (c.surprise) {
        kernel_->pnp().SurpriseRemove(node_);
    } else {
        EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
        node_ = nullptr;
    }
    clock_.run_for(2s);
    ASSERT_TRUE(AsideDone());
    EXPECT_EQ(aside_result_->status, c.expected);
    // A polling request ends at its next poll; the pending raw read is cancelled when the port
    // closes, after shut down's one-second wait.
    EXPECT_EQ(aside_done_at_ - removed_at, qvx::Nanos(std::chrono::milliseconds(c.ends_after_ms)));
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Control(control, IOCTL_QVX_IS_OWNER).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(process().CloseHandle(control), STATUS_SUCCESS);
    if (c.surprise) {
        clock_.run_for(1s);
        node_ = nullptr;  // the remove request followed the surprise removal
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, RemovalWithAWaitingRequest,
                         ::testing::Values(
                             // A per-byte time-out longer than shut down's one-second wait.
                             WaitingRequestCase{"ReplyReadLongTimeOut", IOCTL_QVX_READ_REPLY, 3000,
                                                false, STATUS_DELETE_PENDING, 5},
                             WaitingRequestCase{"ReplyReadNoTimeOut", IOCTL_QVX_READ_REPLY, 0,
                                                false, STATUS_DELETE_PENDING, 5},
                             WaitingRequestCase{"LineReadSurpriseRemoval", IOCTL_QVX_READ_LINE, 0,
                                                true, STATUS_DELETE_PENDING, 5},
                             WaitingRequestCase{"RawReadNoTimeOut", IOCTL_QVX_RAW_READ, 0, false,
                                                STATUS_CANCELLED, 1000},
                             WaitingRequestCase{"RawReadSurpriseRemoval", IOCTL_QVX_RAW_READ, 0,
                                                true, STATUS_CANCELLED, 1000}),
                         [](const auto& p) { return std::string(p.param.name); });

// A reload whose start attempt is still looking for a silent controller on the new port when
// the device goes: the removal waits for it, and its result is the attempt's.
TEST_F(LifecycleTest, RemovalWaitsForAReloadUnderWay) {
    AddController(1);
    AddController(2).set_answering(false);
    Boot(OneTouchscreen());
    RunUntilStarted();
    RegistryLayout moved;
    moved.instance("0000", {Text("PortName", "COM2")});
    WriteRegistry(moved);
    HANDLE control = OpenControl();
    RunAside(control, IOCTL_QVX_RELOAD, 0);
    clock_.run_for(100ms);
    ASSERT_FALSE(AsideDone());

    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    node_ = nullptr;
    ASSERT_TRUE(AsideDone());
    EXPECT_EQ(aside_result_->status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(process().CloseHandle(control), STATUS_SUCCESS);
}

// PortName names a kernel device that is no serial port: the attempt refuses it and logs it
// once, the retries log nothing more, and a reload to a real port brings the touchscreen up.
TEST_F(LifecycleTest, APortNameThatIsNoSerialPortIsLoggedOnceAndRetried) {
    sim::Controller& controller = AddController(1);
    RegistryLayout layout = OneTouchscreen();
    layout.instance("0000", {Text("PortName", "\\Device\\Beep")});
    Boot(layout);
    clock_.run_for(11s);  // attempts at 2, 4, 6, 8 and 10 s
    const auto entries = EntriesWithCode(kNotFound);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].strings, std::vector<std::u16string>{u"\\Device\\Beep"});
    EXPECT_TRUE(EntriesWithCode(kInternalError).empty());

    RegistryLayout fixed;
    fixed.instance("0000", {Text("PortName", "COM1")});
    WriteRegistry(fixed);
    HANDLE control = OpenControl();
    EXPECT_EQ(Control(control, IOCTL_QVX_RELOAD).status, STATUS_SUCCESS);
    Tap(controller);
    EXPECT_EQ(Records().size(), 2u);
}

// Every read of the port fails: the read loop stops at the first failure and logs it once, and
// the port is opened afresh by a start attempt two seconds later, not read again at once.
TEST_F(LifecycleTest, APortThatFailsEveryReadIsReopenedEveryTwoSeconds) {
    BrokenPortCounts counts;
    broken_counts = &counts;
    nt::DRIVER_OBJECT* broken = nullptr;
    ASSERT_EQ(kernel_->drivers().Load(nt::DriverImage{u"BrokenSerial", BrokenPortEntry, {}}, u"",
                                      &broken),
              STATUS_SUCCESS);
    Keep(broken);
    RegistryLayout layout = OneTouchscreen();
    layout.instance("0000", {Text("PortName", "\\Device\\BrokenSerial0")});
    Boot(layout, /*with_serial=*/true, /*expect_started=*/false);
    // Each attempt opens the port, its loop's read fails (one entry, loop stopped), and the
    // handshake finds no controller: the probes at formats 1 and 2 each wait 1010 ms and each
    // restarts the loop with a read that fails unlogged. The attempt ends 2020 ms after it
    // began and re-arms the timer for 2 s: attempts at 2000 + 4020 k ms, 7 of them in 30 s.
    clock_.run_for(30s);
    EXPECT_EQ(counts.opens.load(), 7);
    EXPECT_EQ(counts.reads.load(), 7 * 3);
    EXPECT_EQ(EntriesWithCode(kInternalError).size(), 7u);
    EXPECT_EQ(EntriesWithCode(kNotFound).size(), 7u);
    RemoveDevice();
    broken_counts = nullptr;
}

// The session owns the line: a reload that moves PortName to another port keeps the driver off
// both ports until the session ends, and then moves.
TEST_F(LifecycleTest, APortChangeDuringASessionWaitsForItsEnd) {
    sim::Controller& on_com1 = AddController(1);
    sim::Controller& on_com2 = AddController(2);
    Boot(OneTouchscreen());
    RunUntilStarted();
    HANDLE control = OpenControl();
    ASSERT_EQ(Control(control, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    RegistryLayout moved;
    moved.instance("0000", {Text("PortName", "COM2")});
    WriteRegistry(moved);
    EXPECT_EQ(Control(control, IOCTL_QVX_RELOAD).status, STATUS_SUCCESS);
    clock_.run_for(3s);
    Tap(on_com2);
    EXPECT_TRUE(Records().empty());

    ASSERT_EQ(Control(control, IOCTL_QVX_CLOSE_SESSION).status, STATUS_SUCCESS);
    clock_.run_for(3s);
    Tap(on_com1);
    EXPECT_TRUE(Records().empty());
    Tap(on_com2);
    EXPECT_EQ(Records().size(), 2u);
}

}  // namespace
}  // namespace qvxtch::testing
