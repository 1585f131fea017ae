// Reads: each one is handed to the input queue, which ends it when its count has arrived, when
// a time-out ends it, or when it is cancelled; its completion copies the bytes and completes it.
#include <cstring>

#include "platform/nt/cancel.h"
#include "platform/nt/drivers/backend_call_scope.h"
#include "platform/nt/drivers/serial_port.h"

namespace qvx::drivers {

using namespace nt;

namespace {

void FinishRead(SerialPort* port, const std::shared_ptr<SerialPendingRead>& read,
                backends::SerialReadResult result) {
    BackendCallScope scope(*port->kernel);
    IRP* irp = read->irp;
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    port->reads.erase(irp);
    IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(old);
    if (!result.bytes.empty()) {
        std::memcpy(irp->AssociatedIrp.SystemBuffer, result.bytes.data(), result.bytes.size());
    }
    // A time-out is a success status on the platform: the caller gets what did arrive.
    CompleteRequest(irp, result.status, result.bytes.size());
}

// Called with the cancel spin lock held. The queue ends the read; its completion completes the
// request (or already has: then the read is no longer listed).
void CancelRead(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    backends::SerialInputQueue::ReadId id = 0;
    const auto it = port->reads.find(irp);
    if (it != port->reads.end()) {
        id = it->second->id;
        if (id == 0) it->second->cancel_requested = true;
    }
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (id != 0) port->input->cancel(id);
}

}  // namespace

NTSTATUS SerialRead(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    if (length == 0) return CompleteRequest(irp, STATUS_SUCCESS);
    auto read = std::make_shared<SerialPendingRead>();
    read->irp = irp;
    IoMarkIrpPending(irp);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (irp->Cancel) {
        IoReleaseCancelSpinLock(old);
        CompleteRequest(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    port->reads[irp] = read;
    IoSetCancelRoutine(irp, CancelRead);
    IoReleaseCancelSpinLock(old);
    // The queue may end the read before it returns (bytes already queued, or no time-outs to
    // wait for); the request is then complete and only the shared record is touched.
    const auto id = port->input->read(length, [port, read](backends::SerialReadResult result) {
        FinishRead(port, read, std::move(result));
    });
    IoAcquireCancelSpinLock(&old);
    read->id = id;
    const bool cancel = read->cancel_requested;
    IoReleaseCancelSpinLock(old);
    if (cancel) port->input->cancel(id);
    return STATUS_PENDING;
}

void SerialCancelReads(SerialPort* port) {
    port->input->cancel_all();
}

}  // namespace qvx::drivers
