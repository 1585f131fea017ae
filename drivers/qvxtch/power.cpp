// Power requests: a change of the device's power state is recorded after the lower drivers are
// powered up, and before they are powered down; everything else passes down.
#include "platform/nt/power.h"
#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/io_call.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

namespace {

constexpr std::int64_t kPowerDownWaitMs = 150;

// The lower drivers must finish powering up before the new state is recorded. If they fail,
// power_state is left unchanged and the request completes with their status.
NTSTATUS PowerUp(Touchscreen* ts, IRP* irp, POWER_STATE state) {
    PoStartNextPowerIrp(irp);
    const NTSTATUS status = ForwardAndWait(ts, irp, true);
    if (NT_SUCCESS(status)) {
        PoSetPowerState(ts->port_device, DevicePowerState, state);
        ts->power_state = state.DeviceState;
    }
    return CompleteRequest(irp, status, irp->IoStatus.Information);
}

// The state is recorded before the request goes down, because the request is skipped down and this
// driver never sees it again.
NTSTATUS PowerDown(Touchscreen* ts, IRP* irp, POWER_STATE state) {
    DelayMs(kPowerDownWaitMs);
    PoSetPowerState(ts->port_device, DevicePowerState, state);
    ts->power_state = state.DeviceState;
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ts->lower, irp);
}

}  // namespace

NTSTATUS DispatchPower(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    const NTSTATUS locked = IoAcquireRemoveLock(&ts->remove_lock, irp);
    // Even when the remove lock cannot be taken, PoStartNextPowerIrp is called so that the next
    // power request can start.
    if (!NT_SUCCESS(locked)) {
        PoStartNextPowerIrp(irp);
        return CompleteRequest(irp, locked);
    }
    const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    const POWER_STATE state = stack->Parameters.Power.State;
    NTSTATUS status = STATUS_SUCCESS;
    // Only a device set-power request to a state other than the recorded one is handled here. A
    // request for D0 while already in D0 simply passes down.
    if (stack->MinorFunction == IRP_MN_SET_POWER &&
        stack->Parameters.Power.Type == DevicePowerState && state.DeviceState != ts->power_state) {
        status = state.DeviceState == PowerDeviceD0 ? PowerUp(ts, irp, state)
                                                    : PowerDown(ts, irp, state);
    } else {
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        status = PoCallDriver(ts->lower, irp);
    }
    IoReleaseRemoveLock(&ts->remove_lock, irp);
    return status;
}

}  // namespace qvxtch
