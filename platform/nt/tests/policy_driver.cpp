// The tests' power-policy, start-I/O and device-interface driver.
#include "platform/nt/tests/policy_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/nt/device_interface.h"
#include "platform/nt/event.h"
#include "platform/nt/io_call.h"
#include "platform/nt/power.h"
#include "platform/nt/wait.h"

namespace nt::testing {

namespace {

// Completes the request with no priority boost and zero Information, then returns the same status
// so a dispatch routine can return it directly.
NTSTATUS Complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Keeps at most 16 steps: once power_count reaches 16, later steps are not recorded and the count
// stays at 16.
void Note(PolicyExtension* ext, PowerStep step, ULONG state, NTSTATUS status = STATUS_SUCCESS) {
    if (ext->power_count < 16) ext->power_log[ext->power_count++] = {step, state, status};
}

NTSTATUS CreateClose(DEVICE_OBJECT* /*device*/, IRP* irp) {
    return Complete(irp, STATUS_SUCCESS);
}

// Records up to 8 requests, with the IRQL each arrived at, and neither completes them nor starts
// another; from the ninth request on, nothing is recorded.
void StartIo(DEVICE_OBJECT* device, IRP* irp) {
    PolicyExtension* ext = PolicyExtensionOf(device);
    if (ext->start_count >= 8) return;
    ext->started[ext->start_count] = irp;
    ext->started_level[ext->start_count] = KeGetCurrentIrql();
    ++ext->start_count;
}

// The device request for a system transition is done: the system request completes with it.
void DevicePowerDone(DEVICE_OBJECT* /*pdo*/, UCHAR /*minor*/, POWER_STATE state, PVOID context,
                     IO_STATUS_BLOCK* status) {
    // The context is the extension passed to PoRequestPowerIrp in SystemPowerPassed, and
    // system_irp is the request that function parked there.
    auto* ext = static_cast<PolicyExtension*>(context);
    IRP* system_irp = ext->system_irp;
    ext->system_irp = nullptr;
    Note(ext, PowerStep::DeviceDone, state.DeviceState, status->Status);
    PoSetPowerState(ext->self, SystemPowerState,
                    IoGetCurrentIrpStackLocation(system_irp)->Parameters.Power.State);
    PoStartNextPowerIrp(system_irp);
    // The system request takes the device request's status, so a failed device transition fails
    // the system transition too.
    Complete(system_irp, status->Status);
}

// The system request has been through the lower drivers: ask for the device state it maps to.
NTSTATUS SystemPowerPassed(DEVICE_OBJECT* device, IRP* irp, PVOID /*context*/) {
    PolicyExtension* ext = PolicyExtensionOf(device);
    // If the lower drivers failed the system request, no device request is made; returning
    // STATUS_SUCCESS lets completion carry that failure upward.
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        PoStartNextPowerIrp(irp);
        return STATUS_SUCCESS;
    }
    const SYSTEM_POWER_STATE system =
        IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.SystemState;
    POWER_STATE wanted{};
    // The table comes from the capabilities copied in StartOrCapabilities. For example, if they
    // map PowerSystemSleeping1 to PowerDeviceD2, a Sleeping1 request asks for D2.
    wanted.DeviceState = ext->device_state_for[system];
    // Set before the request is made, so DevicePowerDone finds the system request even if it runs
    // before PoRequestPowerIrp returns.
    ext->system_irp = irp;
    const NTSTATUS status =
        PoRequestPowerIrp(ext->pdo, IRP_MN_SET_POWER, wanted, DevicePowerDone, ext, nullptr);
    // The request could not be made, so the system request takes its status and finishes
    // completing now.
    if (!NT_SUCCESS(status)) {
        ext->system_irp = nullptr;
        irp->IoStatus.Status = status;
        PoStartNextPowerIrp(irp);
        return STATUS_SUCCESS;
    }
    // Stops completion here; DevicePowerDone completes the system request once the device
    // transition is done.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS Power(DEVICE_OBJECT* device, IRP* irp) {
    PolicyExtension* ext = PolicyExtensionOf(device);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        const POWER_STATE state = stack->Parameters.Power.State;
        if (stack->Parameters.Power.Type == SystemPowerState) {
            Note(ext, PowerStep::SystemArrived, state.SystemState);
            // Marked pending because the completion routine may halt completion, which matches the
            // STATUS_PENDING returned below.
            IoMarkIrpPending(irp);
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, SystemPowerPassed, nullptr, TRUE, TRUE, TRUE);
            PoCallDriver(ext->lower, irp);
            return STATUS_PENDING;
        }
        Note(ext, PowerStep::DeviceArrived, state.DeviceState);
        // A device request is recorded and its new state reported to the power manager before it
        // goes down; it then falls through to the shared pass-down path.
        PoSetPowerState(device, DevicePowerState, state);
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->lower, irp);
}

// Keeps the request from completing further, so ForwardAndWait's caller still owns it and
// completes it itself.
NTSTATUS SignalEvent(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS ForwardAndWait(PolicyExtension* ext, IRP* irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    // Waits only if the lower drivers left the request pending. The event lives on this stack
    // frame, so this function must not return before the completion routine has run.
    if (IoCallDriver(ext->lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

NTSTATUS PassDown(PolicyExtension* ext, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// Turns the interface off and frees its link before passing the request down. It detaches and
// deletes only afterwards, and it reads ext->lower before IoDeleteDevice, because the extension
// lives inside the device.
NTSTATUS RemoveDevice(DEVICE_OBJECT* device, PolicyExtension* ext, IRP* irp) {
    IoSetDeviceInterfaceState(&ext->interface_link, FALSE);
    RtlFreeUnicodeString(&ext->interface_link);
    irp->IoStatus.Status = STATUS_SUCCESS;
    const NTSTATUS status = PassDown(ext, irp);
    IoDetachDevice(ext->lower);
    IoDeleteDevice(device);
    return status;
}

// Start and capabilities wait for the lower drivers; the capabilities give the device state
// for each system state.
NTSTATUS StartOrCapabilities(PolicyExtension* ext, IRP* irp, UCHAR minor) {
    // Waits for the lower drivers first, so the interface is enabled only after their start
    // succeeds and the capabilities are read only after they have filled them in.
    const NTSTATUS status = ForwardAndWait(ext, irp);
    if (NT_SUCCESS(status) && minor == IRP_MN_START_DEVICE) {
        IoSetDeviceInterfaceState(&ext->interface_link, TRUE);
    }
    if (NT_SUCCESS(status) && minor == IRP_MN_QUERY_CAPABILITIES) {
        const DEVICE_CAPABILITIES* caps =
            IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
        std::memcpy(ext->device_state_for, caps->DeviceState, sizeof(ext->device_state_for));
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Pnp(DEVICE_OBJECT* device, IRP* irp) {
    PolicyExtension* ext = PolicyExtensionOf(device);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    switch (minor) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_CAPABILITIES:
            return StartOrCapabilities(ext, irp, minor);
        // The interface goes off at once, but the device object stays until the remove request.
        case IRP_MN_SURPRISE_REMOVAL:
            IoSetDeviceInterfaceState(&ext->interface_link, FALSE);
            irp->IoStatus.Status = STATUS_SUCCESS;
            return PassDown(ext, irp);
        case IRP_MN_REMOVE_DEVICE:
            return RemoveDevice(device, ext, irp);
        default:
            return PassDown(ext, irp);
    }
}

NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(PolicyExtension), nullptr, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    auto* ext = static_cast<PolicyExtension*>(device->DeviceExtension);
    ext->self = device;
    ext->pdo = pdo;
    // The link string is owned by the extension and freed in RemoveDevice; if registration fails,
    // the device is deleted before it is ever attached.
    status = IoRegisterDeviceInterface(pdo, &kPolicyInterfaceGuid, nullptr, &ext->interface_link);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    // Clearing DO_DEVICE_INITIALIZING last lets requests reach the device only once it is fully
    // set up. DO_POWER_PAGABLE asks for power requests at PASSIVE_LEVEL.
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS Entry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
    driver->MajorFunction[IRP_MJ_PNP] = Pnp;
    driver->MajorFunction[IRP_MJ_POWER] = Power;
    driver->DriverStartIo = StartIo;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

}  // namespace

DriverImage PolicyDriverImage() {
    return DriverImage{u"PolicyDrv", Entry, {}};
}

// The cast is unchecked, so the device must be one this driver created.
PolicyExtension* PolicyExtensionOf(DEVICE_OBJECT* device) {
    return static_cast<PolicyExtension*>(device->DeviceExtension);
}

}  // namespace nt::testing
