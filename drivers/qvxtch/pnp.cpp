// Plug and Play on the pointer-port device, under the remove lock; the touchscreen's shut down
// and the deletion of both its devices at removal.
#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/io_call.h"
#include "platform/nt/wait.h"
#include "platform/nt/wmi.h"

namespace qvxtch {

using namespace nt;

namespace {

constexpr std::int64_t kShutDownWaitMs = 1000;
constexpr std::int64_t kWorkPollMs = 10;

NTSTATUS QueryCapabilities(Touchscreen* ts, IRP* irp) {
    const NTSTATUS status = ForwardAndWait(ts, irp);
    if (NT_SUCCESS(status)) {
        IoGetCurrentIrpStackLocation(irp)
            ->Parameters.DeviceCapabilities.Capabilities->SurpriseRemovalOK = 1;
    }
    return CompleteRequest(irp, status, irp->IoStatus.Information);
}

NTSTATUS QueryDeviceState(Touchscreen* ts, IRP* irp) {
    NTSTATUS status = ForwardAndWait(ts, irp);
    if (status == STATUS_NOT_SUPPORTED || status == STATUS_INVALID_DEVICE_REQUEST) {
        status = STATUS_SUCCESS;
    }
    return CompleteRequest(irp, status, irp->IoStatus.Information);
}

// Removal: the touchscreen shuts down, the request goes down, the lock waits out the requests
// in progress, then both devices go.
NTSTATUS RemoveDevice(Touchscreen* ts, IRP* irp) {
    ShutDown(ts);
    irp->IoStatus.Status = STATUS_SUCCESS;
    const NTSTATUS status = PassDown(ts, irp);
    IoReleaseRemoveLockAndWait(&ts->remove_lock, irp);
    DEVICE_OBJECT* port_device = ts->port_device;
    DEVICE_OBJECT* control = ts->control_device;
    IoDetachDevice(ts->lower);
    if (control != nullptr) control->DeviceExtension = ts->control_own_extension;
    // A close or cleanup that found the touchscreen before the control device lost it ends first.
    while (ts->requests_in_progress.load() != 0)
        DelayMs(kWorkPollMs);
    ts->~Touchscreen();
    if (control != nullptr) IoDeleteDevice(control);
    IoDeleteDevice(port_device);
    return status;
}

}  // namespace

// Control requests that poll the port see shut_down and end (STATUS_DELETE_PENDING); a start
// attempt or a reload under way finishes. Only when none is left does the port go. The timers
// are stopped again then: a tick or an attempt running at the first stop may have re-armed one.
void ShutDown(Touchscreen* ts) {
    if (ts->shut_down.exchange(true)) return;
    if (ts->wmi_registered) IoWMIRegistrationControl(ts->port_device, WMIREG_ACTION_DEREGISTER);
    ts->wmi_registered = false;
    StopTimers(ts);
    DelayMs(kShutDownWaitMs);
    while (ts->start_busy.load() || ts->requests_in_progress.load() != 0)
        DelayMs(kWorkPollMs);
    StopTimers(ts);
    CancelRawReadOf(ts, nullptr);
    ts->link.close();
    CloseBeepDevice(ts);
}

NTSTATUS DispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    const NTSTATUS locked = IoAcquireRemoveLock(&ts->remove_lock, irp);
    if (!NT_SUCCESS(locked)) return CompleteRequest(irp, locked);
    NTSTATUS status = STATUS_SUCCESS;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE: {
            // The touchscreen itself starts from its start timer.
            const NTSTATUS lower = ForwardAndWait(ts, irp);
            status = CompleteRequest(irp, lower, irp->IoStatus.Information);
            break;
        }
        case IRP_MN_QUERY_CAPABILITIES:
            status = QueryCapabilities(ts, irp);
            break;
        case IRP_MN_QUERY_PNP_DEVICE_STATE:
            status = QueryDeviceState(ts, irp);
            break;
        case IRP_MN_STOP_DEVICE:
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(ts, irp);
            break;
        case IRP_MN_SURPRISE_REMOVAL:
            ShutDown(ts);
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(ts, irp);
            break;
        case IRP_MN_REMOVE_DEVICE:
            return RemoveDevice(ts, irp);  // the lock is released and waited out there
        default:
            status = PassDown(ts, irp);
            break;
    }
    IoReleaseRemoveLock(&ts->remove_lock, irp);
    return status;
}

}  // namespace qvxtch
