// Reads: each one is handed to the input queue, which ends it when its count has arrived, when
// a time-out ends it, or when it is cancelled; its completion copies the bytes and completes it.
#include <algorithm>
#include <cstring>

#include "platform/nt/cancel.h"
#include "platform/nt/drivers/backend_call_scope.h"
#include "platform/nt/drivers/serial_port.h"

namespace qvx::drivers {

using namespace nt;

namespace {

// With the cancel spin lock held.
std::vector<SerialPendingRead>::iterator ListedRead(SerialPort* port, IRP* irp) {
    return std::find_if(port->reads.begin(), port->reads.end(),
                        [irp](const SerialPendingRead& read) { return read.irp == irp; });
}

void FinishRead(SerialPort* port, IRP* irp, backends::SerialReadResult result) {
    BackendCallScope scope(*port->kernel);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (const auto it = ListedRead(port, irp); it != port->reads.end()) port->reads.erase(it);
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
    if (const auto it = ListedRead(port, irp); it != port->reads.end()) {
        id = it->id;
        if (id == 0) it->cancel_requested = true;
    }
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (id != 0) port->input->cancel(id);
}

}  // namespace

NTSTATUS SerialRead(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    if (length == 0) return CompleteRequest(irp, STATUS_SUCCESS);
    IoMarkIrpPending(irp);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (irp->Cancel) {
        IoReleaseCancelSpinLock(old);
        CompleteRequest(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    const std::uint64_t listing = ++port->last_listing;
    port->reads.push_back({irp, listing, 0, false});
    IoSetCancelRoutine(irp, CancelRead);
    IoReleaseCancelSpinLock(old);
    // The queue may end the read before it returns (bytes already queued, or no time-outs to
    // wait for); the request is then complete and no longer listed. The completion holds two
    // pointers, which a std::function keeps without allocating.
    const auto id = port->input->read(length, [port, irp](backends::SerialReadResult result) {
        FinishRead(port, irp, std::move(result));
    });
    IoAcquireCancelSpinLock(&old);
    bool cancel = false;
    if (const auto it = ListedRead(port, irp); it != port->reads.end() && it->listing == listing) {
        it->id = id;
        cancel = it->cancel_requested;
    }
    IoReleaseCancelSpinLock(old);
    if (cancel) port->input->cancel(id);
    return STATUS_PENDING;
}

void SerialCancelReads(SerialPort* port) {
    port->input->cancel_all();
}

}  // namespace qvx::drivers
