// The event mask: events of the mask that happen are kept until a wait takes them; a wait finds
// them at once or stays pending until the next one. Setting the mask ends a pending wait with an
// empty event set and forgets the events kept.
#include <cstring>

#include "platform/nt/cancel.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_port.h"

namespace qvx::drivers {

using namespace nt;

namespace {

NTSTATUS CompleteWait(IRP* irp, ULONG events) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &events, sizeof(events));
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(events));
}

// Takes the pending wait out when its cancel routine is still set; with the cancel lock held.
IRP* TakeWaitLocked(SerialPort* port) {
    IRP* irp = port->wait_irp;
    if (irp == nullptr || IoSetCancelRoutine(irp, nullptr) == nullptr) return nullptr;
    port->wait_irp = nullptr;
    return irp;
}

void CancelWait(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    if (port->wait_irp == irp) port->wait_irp = nullptr;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CompleteRequest(irp, STATUS_CANCELLED);
}

}  // namespace

NTSTATUS SerialSetWaitMask(SerialPort* port, IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.InputBufferLength < sizeof(ULONG)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    ULONG mask = 0;
    std::memcpy(&mask, irp->AssociatedIrp.SystemBuffer, sizeof(mask));
    if ((mask & ~SERIAL_EV_ALL) != 0) return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    IRP* waiting = TakeWaitLocked(port);
    port->wait_mask = mask;
    port->events = 0;
    IoReleaseCancelSpinLock(old);
    if (waiting != nullptr) CompleteWait(waiting, 0);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS SerialWaitOnMask(SerialPort* port, IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.OutputBufferLength < sizeof(ULONG)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (port->wait_irp != nullptr || port->wait_mask == 0) {
        IoReleaseCancelSpinLock(old);
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    const ULONG seen = std::exchange(port->events, 0);
    if (seen != 0) {
        IoReleaseCancelSpinLock(old);
        return CompleteWait(irp, seen);
    }
    IoMarkIrpPending(irp);
    port->wait_irp = irp;
    IoSetCancelRoutine(irp, CancelWait);
    IoReleaseCancelSpinLock(old);
    return STATUS_PENDING;
}

void SerialNoteEvents(SerialPort* port, ULONG events) {
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    const ULONG wanted = events & port->wait_mask;
    IRP* waiting = wanted != 0 ? TakeWaitLocked(port) : nullptr;
    if (waiting == nullptr) port->events |= wanted;
    IoReleaseCancelSpinLock(old);
    if (waiting != nullptr) CompleteWait(waiting, wanted);
}

void SerialCancelWait(SerialPort* port) {
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    IRP* waiting = TakeWaitLocked(port);
    IoReleaseCancelSpinLock(old);
    if (waiting != nullptr) CompleteRequest(waiting, STATUS_CANCELLED);
}

}  // namespace qvx::drivers
