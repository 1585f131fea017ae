// The pointer-port device under Plug and Play and power: the capabilities and device state it
// reports, the device power states it records, stop, surprise removal, and the control device
// that outlives its touchscreen.
#include <gtest/gtest.h>

#include <atomic>

#include "drivers/qvxtch/qvxtch_control.h"
#include "drivers/qvxtch/tests/qvxtch_fixture.h"
#include "platform/nt/io_call.h"
#include "platform/nt/io_codes.h"
#include "platform/nt/power.h"

namespace qvxtch::testing {
namespace {

using nt::DEVICE_OBJECT;
using nt::DRIVER_OBJECT;
using nt::IRP;

// A lower filter between the physical device and QvxTch that answers the device-state query
// itself with a status the test chooses, and passes everything else down.
std::atomic<NTSTATUS> device_state_answer{STATUS_SUCCESS};
constexpr nt::ULONG_PTR kAnsweredStateBits = nt::PNP_DEVICE_NOT_DISABLEABLE;

struct FilterExtension {
    DEVICE_OBJECT* lower;
};

NTSTATUS FilterPassDown(DEVICE_OBJECT* device, IRP* irp) {
    nt::IoSkipCurrentIrpStackLocation(irp);
    return nt::IoCallDriver(static_cast<FilterExtension*>(device->DeviceExtension)->lower, irp);
}

NTSTATUS FilterPower(DEVICE_OBJECT* device, IRP* irp) {
    nt::PoStartNextPowerIrp(irp);
    nt::IoSkipCurrentIrpStackLocation(irp);
    return nt::PoCallDriver(static_cast<FilterExtension*>(device->DeviceExtension)->lower, irp);
}

NTSTATUS FilterPnp(DEVICE_OBJECT* device, IRP* irp) {
    DEVICE_OBJECT* lower = static_cast<FilterExtension*>(device->DeviceExtension)->lower;
    switch (nt::IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case nt::IRP_MN_QUERY_PNP_DEVICE_STATE: {
            const NTSTATUS status = device_state_answer.load();
            irp->IoStatus.Status = status;
            irp->IoStatus.Information = NT_SUCCESS(status) ? kAnsweredStateBits : 0;
            nt::IoCompleteRequest(irp, nt::IO_NO_INCREMENT);
            return status;
        }
        case nt::IRP_MN_REMOVE_DEVICE: {
            const NTSTATUS status = FilterPassDown(device, irp);
            nt::IoDetachDevice(lower);
            nt::IoDeleteDevice(device);
            return status;
        }
        default:
            return FilterPassDown(device, irp);
    }
}

NTSTATUS FilterAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    DEVICE_OBJECT* device = nullptr;
    const NTSTATUS status = nt::IoCreateDevice(driver, sizeof(FilterExtension), nullptr,
                                               nt::FILE_DEVICE_UNKNOWN, 0, nt::FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    auto* extension = static_cast<FilterExtension*>(device->DeviceExtension);
    extension->lower = nt::IoAttachDeviceToDeviceStack(device, pdo);
    device->Flags |= nt::DO_POWER_PAGABLE;
    device->Flags &= ~nt::DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS FilterEntry(DRIVER_OBJECT* driver, nt::UNICODE_STRING*) {
    for (auto& dispatch : driver->MajorFunction)
        dispatch = FilterPassDown;
    driver->MajorFunction[nt::IRP_MJ_PNP] = FilterPnp;
    driver->MajorFunction[nt::IRP_MJ_POWER] = FilterPower;
    driver->DriverExtension->AddDevice = FilterAddDevice;
    return STATUS_SUCCESS;
}

using PnpTest = QvxTchTest;

TEST_F(PnpTest, CapabilitiesSaySurpriseRemovalIsSafe) {
    AddController(1);
    Boot(OneTouchscreen());
    // The root bus's capabilities leave the bit clear; the start's query went through QvxTch.
    EXPECT_EQ(node_->capabilities().SurpriseRemovalOK, 1u);
    EXPECT_EQ(node_->capabilities().Removable, 1u);  // what the bus said is kept
}

struct DeviceStateCase {
    const char* name;
    NTSTATUS lower_answer;
    NTSTATUS expected;
    nt::PNP_DEVICE_STATE expected_bits;
};

class DeviceStateTest : public QvxTchTest, public ::testing::WithParamInterface<DeviceStateCase> {};

TEST_P(DeviceStateTest, QueryOfTheDeviceStateFollowsTheLowerAnswer) {
    const DeviceStateCase& c = GetParam();
    device_state_answer.store(c.lower_answer);
    DRIVER_OBJECT* filter = nullptr;
    ASSERT_EQ(
        kernel_->drivers().Load(nt::DriverImage{u"StateFilter", FilterEntry, {}}, u"", &filter),
        STATUS_SUCCESS);
    Keep(filter);
    AddController(1);
    StackOptions options;
    options.lower_filters = {filter};
    BootStack(OneTouchscreen(), options);
    EXPECT_EQ(kernel_->pnp().Send(node_, nt::IRP_MN_QUERY_PNP_DEVICE_STATE), c.expected);
    EXPECT_EQ(node_->device_state(), c.expected_bits);
}

const DeviceStateCase kDeviceStateCases[] = {
    {"bits pass up", STATUS_SUCCESS, STATUS_SUCCESS, nt::PNP_DEVICE_NOT_DISABLEABLE},
    {"not supported becomes success", STATUS_NOT_SUPPORTED, STATUS_SUCCESS, 0},
    {"invalid request becomes success", STATUS_INVALID_DEVICE_REQUEST, STATUS_SUCCESS, 0},
    {"other failures stay", STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL, 0},
};
INSTANTIATE_TEST_SUITE_P(Answers, DeviceStateTest, ::testing::ValuesIn(kDeviceStateCases),
                         CaseNamed());

TEST_F(PnpTest, DevicePowerStateIsRecordedOnEveryChange) {
    AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    // D0 -> D3 -> D0 -> D3 -> D0: each change, up or down, is recorded for the device, and
    // a request for the state it is in already is only passed down.
    const nt::DEVICE_POWER_STATE steps[] = {nt::PowerDeviceD3, nt::PowerDeviceD0, nt::PowerDeviceD3,
                                            nt::PowerDeviceD3, nt::PowerDeviceD0};
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        EXPECT_EQ(kernel_->power().SendDevicePower(node_, nt::IRP_MN_SET_POWER, steps[step]),
                  STATUS_SUCCESS);
        EXPECT_EQ(nt::DevicePowerStateOf(PointerPort(0)), steps[step]) << "step " << step;
    }
}

TEST_F(PnpTest, AStoppedDeviceStartsAgainAndStillDelivers) {
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    EXPECT_EQ(kernel_->pnp().Stop(node_), STATUS_SUCCESS);
    EXPECT_EQ(node_->state(), nt::DevNodeState::Stopped);
    EXPECT_EQ(kernel_->pnp().Start(node_), STATUS_SUCCESS);
    EXPECT_EQ(node_->state(), nt::DevNodeState::Started);
    Tap(controller);
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(PnpTest, SurpriseRemovalReleasesThePortAndEndsOutput) {
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    HANDLE control = OpenControl();
    // The serial port is exclusive: while the driver holds COM1 nobody else may open it.
    HANDLE com = nullptr;
    EXPECT_EQ(process().CreateFile(u"\\\\.\\COM1", nt::GENERIC_READ, 0, &com),
              STATUS_ACCESS_DENIED);

    // The control device is no part of the stack: the removal follows at once.
    kernel_->pnp().SurpriseRemove(node_);
    EXPECT_EQ(node_->state(), nt::DevNodeState::Removed);
    node_ = nullptr;
    Tap(controller);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(beeps_.beeps().empty());
    ASSERT_EQ(process().CreateFile(u"\\\\.\\COM1", nt::GENERIC_READ, 0, &com), STATUS_SUCCESS);
    EXPECT_EQ(process().CloseHandle(com), STATUS_SUCCESS);
    EXPECT_EQ(Control(control, IOCTL_QVX_GET_VERSION, {}, 8).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(process().CloseHandle(control), STATUS_SUCCESS);
}

// Handles on the control device that outlive their touchscreen: every request is refused with
// STATUS_DELETE_PENDING, whatever it would have done, the name is gone for new opens, and the
// handles close quietly (the fixture's unload then finds nothing left in the pool).
TEST_F(PnpTest, OrphanedControlHandlesRefuseEveryRequest) {
    AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    HANDLE control = OpenControl();
    HANDLE owner = OpenControl();
    ASSERT_EQ(Control(owner, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    ASSERT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    node_ = nullptr;

    struct Case {
        const char* name;
        HANDLE handle;
        std::uint32_t code;
        std::size_t output_size;
    };
    const Case cases[] = {
        {"version", control, IOCTL_QVX_GET_VERSION, 8},
        {"status", control, IOCTL_QVX_GET_STATUS, 20},
        {"owner name", control, IOCTL_QVX_GET_OWNER_NAME, 128},
        {"pointer on", control, IOCTL_QVX_POINTER_ON, 0},
        {"reload", control, IOCTL_QVX_RELOAD, 0},
        {"legacy reload", control, IOCTL_QVX_LEGACY_RELOAD, 0},
        {"accepted code", control, ControlCode(0x833), 0},
        {"unknown code", control, ControlCode(0x839), 0},
        {"open session", control, IOCTL_QVX_OPEN_SESSION, 0},
        {"owner's is-owner", owner, IOCTL_QVX_IS_OWNER, 0},
        {"owner's reply read", owner, IOCTL_QVX_READ_REPLY, 10},
        {"owner's close session", owner, IOCTL_QVX_CLOSE_SESSION, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Control(c.handle, c.code, {}, c.output_size).status, STATUS_DELETE_PENDING)
            << c.name;
    }
    HANDLE late = nullptr;
    EXPECT_EQ(process().CreateFile(u"\\\\.\\QvxTch0", nt::GENERIC_READ, 0, &late),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(process().CloseHandle(owner), STATUS_SUCCESS);
    EXPECT_EQ(process().CloseHandle(control), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qvxtch::testing
