// The session's raw read: the request stays pending, cancellable, while one port read for it is
// out; the read's end and a cancellation both take the request out under the cancel spin lock,
// so exactly one of them completes it.
#include <algorithm>

#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/cancel.h"

namespace qvxtch {

using namespace nt;

namespace {

// Takes the pending raw read out when it matches (any file when file is nullptr); the caller
// then owns it.
IRP* TakePending(Touchscreen* ts, FILE_OBJECT* file) {
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    IRP* irp = ts->session.pending_raw_read;
    if (irp != nullptr && file != nullptr &&
        IoGetCurrentIrpStackLocation(irp)->FileObject != file) {
        irp = nullptr;
    }
    // Without its cancel routine the request is being cancelled: the cancel routine has it.
    if (irp != nullptr && IoSetCancelRoutine(irp, nullptr) == nullptr) irp = nullptr;
    if (irp != nullptr) ts->session.pending_raw_read = nullptr;
    IoReleaseCancelSpinLock(old);
    return irp;
}

// Called with the cancel spin lock held.
void CancelRawRead(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    const bool pending = ts->session.pending_raw_read == irp;
    if (pending) ts->session.pending_raw_read = nullptr;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (pending) ts->port.cancel_read();
    CompleteRequest(irp, STATUS_CANCELLED);
}

// All queued bytes up to the buffer's length when more than one is queued, else one.
std::size_t RawReadCount(Touchscreen* ts, std::size_t room) {
    const std::optional<std::uint32_t> queued = ts->port.queued_count();
    const std::size_t count = queued && *queued > 1 ? *queued : 1;
    return std::min(count, room);
}

}  // namespace

void RawReadCompletion::read_completed(engine::PortStatus, std::size_t count, bool cancelled) {
    IRP* irp = TakePending(&ts_, nullptr);
    if (irp == nullptr) return;
    if (cancelled) {
        CompleteRequest(irp, STATUS_CANCELLED);
        return;
    }
    CompleteRequest(irp, count != 0 ? STATUS_SUCCESS : PrivateStatus(kStatusTimeout), count);
}

NTSTATUS StartRawRead(Touchscreen* ts, IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (ts->session.pending_raw_read != nullptr) {
        IoReleaseCancelSpinLock(old);
        return CompleteRequest(irp, PrivateStatus(kStatusReadPending));
    }
    IoMarkIrpPending(irp);
    ts->session.pending_raw_read = irp;
    IoSetCancelRoutine(irp, CancelRawRead);
    IoReleaseCancelSpinLock(old);

    const std::size_t count = RawReadCount(ts, p.OutputBufferLength);
    engine::SerialTimeouts timeouts;
    timeouts.read_total_constant_ms =
        static_cast<std::uint32_t>(std::max(ts->session.byte_timeout_ms.load(), 0));
    ts->port.set_timeouts(timeouts);
    ts->link.forget_port_timeouts();
    auto* buffer = static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    const engine::PortStatus status =
        count == 0 ? engine::kPortUnsuccessful
                   : ts->port.read(std::span(buffer, count), ts->raw_completion);
    if (!engine::port_succeeded(status)) {
        // No byte can come: the read ends at once as one that delivered none.
        if (IRP* taken = TakePending(ts, nullptr)) {
            CompleteRequest(taken, PrivateStatus(kStatusTimeout));
        }
    }
    return STATUS_PENDING;
}

void CancelRawReadOf(Touchscreen* ts, FILE_OBJECT* file) {
    IRP* irp = TakePending(ts, file);
    if (irp == nullptr) return;
    ts->port.cancel_read();
    CompleteRequest(irp, STATUS_CANCELLED);
}

}  // namespace qvxtch
