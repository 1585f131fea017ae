// Writes: queued in order, one on the line at a time. A write's total time-out (the multiplier
// times its length plus the constant, when either is set) ends it with STATUS_TIMEOUT and the
// count that did go out; a cancelled write ends with what went out before the cancel.
#include "platform/nt/cancel.h"
#include "platform/nt/drivers/backend_call_scope.h"
#include "platform/nt/drivers/serial_port.h"

namespace qvx::drivers {

using namespace nt;

namespace {

void StartWrite(SerialPort* port, IRP* irp);

void WriteDone(SerialPort* port, IRP* irp, NTSTATUS status, std::size_t sent) {
    BackendCallScope scope(*port->kernel);
    KeCancelTimer(&port->write_timer);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (!port->writes.empty() && port->writes.front() == irp) port->writes.pop_front();
    const bool timed_out = std::exchange(port->write_timed_out, false);
    IoSetCancelRoutine(irp, nullptr);
    IRP* next = port->writes.empty() ? nullptr : port->writes.front();
    IoReleaseCancelSpinLock(old);
    CompleteRequest(irp, timed_out && status == STATUS_CANCELLED ? STATUS_TIMEOUT : status, sent);
    if (next != nullptr) StartWrite(port, next);
}

void ArmWriteTimeout(SerialPort* port, ULONG length) {
    const backends::SerialTimeouts t = port->input->timeouts();
    const ULONGLONG total_ms =
        ULONGLONG{t.write_total_multiplier_ms} * length + t.write_total_constant_ms;
    if (total_ms == 0) return;
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(total_ms) * 10000;
    KeSetTimer(&port->write_timer, due, &port->write_timeout_dpc);
}

void StartWrite(SerialPort* port, IRP* irp) {
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    const std::span bytes(static_cast<const UCHAR*>(irp->AssociatedIrp.SystemBuffer), length);
    ArmWriteTimeout(port, length);
    const backends::BackendResult result = port->line->write(
        bytes,
        [port, irp](NTSTATUS status, std::size_t sent) { WriteDone(port, irp, status, sent); });
    if (result.status == STATUS_PENDING) return;
    WriteDone(port, irp, result.ok() ? STATUS_SUCCESS : result.status, result.ok() ? length : 0);
}

// The time-out ends the write on the line; its completion reports the time-out.
void WriteTimeoutDpc(KDPC* /*dpc*/, PVOID context, PVOID, PVOID) {
    auto* port = static_cast<SerialPort*>(context);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    const bool writing = !port->writes.empty();
    if (writing) port->write_timed_out = true;
    IoReleaseCancelSpinLock(old);
    if (writing) port->line->purge(backends::kPurgeTransmitAbort);
}

// Called with the cancel spin lock held. A queued write is taken out and completed here; the
// write on the line is ended by a transmit abort, whose completion completes it.
void CancelWrite(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    const bool on_line = !port->writes.empty() && port->writes.front() == irp;
    if (!on_line) std::erase(port->writes, irp);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (on_line) {
        port->line->purge(backends::kPurgeTransmitAbort);
    } else {
        CompleteRequest(irp, STATUS_CANCELLED);
    }
}

}  // namespace

void SerialInitializeWrites(SerialPort* port) {
    KeInitializeTimer(&port->write_timer);
    KeInitializeDpc(&port->write_timeout_dpc, WriteTimeoutDpc, port);
}

NTSTATUS SerialWrite(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length == 0) {
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    IoMarkIrpPending(irp);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (irp->Cancel) {
        IoReleaseCancelSpinLock(old);
        CompleteRequest(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    IoSetCancelRoutine(irp, CancelWrite);
    port->writes.push_back(irp);
    const bool first = port->writes.size() == 1;
    IoReleaseCancelSpinLock(old);
    if (first) StartWrite(port, irp);
    return STATUS_PENDING;
}

// The writes waiting behind the one on the line are completed here; the one on the line ends
// through a transmit abort.
void SerialCancelWrites(SerialPort* port) {
    std::vector<IRP*> queued;
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    const bool writing = !port->writes.empty();
    while (port->writes.size() > 1) {
        IRP* irp = port->writes.back();
        port->writes.pop_back();
        if (IoSetCancelRoutine(irp, nullptr) != nullptr) queued.push_back(irp);
    }
    IoReleaseCancelSpinLock(old);
    for (IRP* irp : queued)
        CompleteRequest(irp, STATUS_CANCELLED);
    if (writing) port->line->purge(backends::kPurgeTransmitAbort);
}

}  // namespace qvx::drivers
