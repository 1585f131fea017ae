// The serial port's control codes: settings go to the line, time-outs to the input queue, the
// status from both. A buffer shorter than the code's record gives STATUS_BUFFER_TOO_SMALL, a
// value the port cannot take STATUS_INVALID_PARAMETER, an unknown code
// STATUS_INVALID_DEVICE_REQUEST.
#include <cstring>

#include "platform/nt/cancel.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_port.h"

namespace qvx::drivers {

using namespace nt;

namespace {

// Copies the code's fixed-size record out of the system buffer into a local, so that later checks
// act on the copy. Only a buffer shorter than the record fails; a longer one is accepted and its
// extra bytes are ignored.
template <class Record>
bool ReadInput(IRP* irp, Record* record) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.InputBufferLength < sizeof(Record)) return false;
    std::memcpy(record, irp->AssociatedIrp.SystemBuffer, sizeof(Record));
    return true;
}

// Writes the record back through the same system buffer and reports its size as the request's
// count, for instance 20 for a SERIAL_STATUS. A short output buffer completes with
// STATUS_BUFFER_TOO_SMALL and a count of 0, and nothing is written.
template <class Record>
NTSTATUS CompleteWithOutput(IRP* irp, const Record& record) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.OutputBufferLength < sizeof(Record)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &record, sizeof(Record));
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(Record));
}

NTSTATUS CompleteWithResult(IRP* irp, const backends::BackendResult& result) {
    // A backend failure reaches the caller with the backend's own status, not one mapped here.
    return CompleteRequest(irp, result.ok() ? STATUS_SUCCESS : result.status);
}

NTSTATUS SetBaudRate(SerialPort* port, IRP* irp) {
    SERIAL_BAUD_RATE rate{};
    if (!ReadInput(irp, &rate)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    return CompleteWithResult(irp, port->line->set_baud_rate(rate.BaudRate));
}

NTSTATUS SetLineControl(SerialPort* port, IRP* irp) {
    SERIAL_LINE_CONTROL lc{};
    if (!ReadInput(irp, &lc)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    // StopBits must be 0 to 2 and Parity 0 to 4, following the header's numbering. WordLength goes
    // to the line as it came, and the line's result becomes the request's status.
    if (lc.StopBits > STOP_BITS_2 || lc.Parity > 4) {
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    backends::LineControl line_control;
    // The number is carried into the enum as is, and LineControlRecord casts it back the same way.
    line_control.stop_bits = static_cast<backends::StopBits>(lc.StopBits);
    line_control.parity = static_cast<backends::Parity>(lc.Parity);
    line_control.data_bits = lc.WordLength;
    return CompleteWithResult(irp, port->line->set_line_control(line_control));
}

SERIAL_LINE_CONTROL LineControlRecord(const backends::LineControl& lc) {
    return SERIAL_LINE_CONTROL{static_cast<UCHAR>(lc.stop_bits), static_cast<UCHAR>(lc.parity),
                               lc.data_bits};
}

NTSTATUS SetTimeouts(SerialPort* port, IRP* irp) {
    SERIAL_TIMEOUTS t{};
    if (!ReadInput(irp, &t)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    // The braces fill the backend's time-outs in field order, the same order TimeoutsRecord reads
    // them back in, so the two must change together.
    return CompleteWithResult(
        irp, port->input->set_timeouts({t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                                        t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                                        t.WriteTotalTimeoutConstant}));
}

SERIAL_TIMEOUTS TimeoutsRecord(const backends::SerialTimeouts& t) {
    return SERIAL_TIMEOUTS{t.read_interval_ms, t.read_total_multiplier_ms, t.read_total_constant_ms,
                           t.write_total_multiplier_ms, t.write_total_constant_ms};
}

NTSTATUS SetHandFlow(SerialPort* port, IRP* irp) {
    SERIAL_HANDFLOW h{};
    if (!ReadInput(irp, &h)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    return CompleteWithResult(irp, port->line->set_hand_flow({h.ControlHandShake, h.FlowReplace,
                                                              h.XonLimit, h.XoffLimit}));
}

SERIAL_HANDFLOW HandFlowRecord(const backends::HandFlow& h) {
    return SERIAL_HANDFLOW{h.control_handshake, h.flow_replace, h.xon_limit, h.xoff_limit};
}

NTSTATUS SetChars(SerialPort* port, IRP* irp) {
    SERIAL_CHARS c{};
    if (!ReadInput(irp, &c)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    return CompleteWithResult(irp, port->line->set_chars({c.EofChar, c.ErrorChar, c.BreakChar,
                                                          c.EventChar, c.XonChar, c.XoffChar}));
}

SERIAL_CHARS CharsRecord(const backends::SpecialChars& c) {
    return SERIAL_CHARS{c.eof_char,   c.error_char, c.break_char,
                        c.event_char, c.xon_char,   c.xoff_char};
}

// The input queue only ever grows; the line keeps both sizes for reading back.
NTSTATUS SetQueueSize(SerialPort* port, IRP* irp) {
    SERIAL_QUEUE_SIZE q{};
    if (!ReadInput(irp, &q)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    // The capacity request reaches the input queue before the line answers, whatever that answer
    // is. A refused set_queue_sizes still leaves the queue grown.
    port->input->request_capacity(q.InSize);
    return CompleteWithResult(irp, port->line->set_queue_sizes({q.InSize, q.OutSize}));
}

NTSTATUS Purge(SerialPort* port, IRP* irp) {
    ULONG mask = 0;
    if (!ReadInput(irp, &mask)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    constexpr ULONG kAll =
        SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR;
    // A zero mask, or one with any bit outside the four, is refused before anything is cancelled.
    // For example, 0x10 fails while 0x0A goes through.
    if (mask == 0 || (mask & ~kAll) != 0) return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    // Either transmit bit ends the held writes; only the receive abort ends reads, and only the
    // receive clear drops queued bytes. With 0x0A (receive abort and clear), the reads are
    // cancelled first, then the queue and the line's receive side are cleared.
    if (mask & (SERIAL_PURGE_TXABORT | SERIAL_PURGE_TXCLEAR)) SerialCancelWrites(port);
    if (mask & SERIAL_PURGE_RXABORT) SerialCancelReads(port);
    if (mask & SERIAL_PURGE_RXCLEAR) {
        port->input->clear();
        port->line->purge(backends::kPurgeReceiveClear);
    }
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// Bytes waiting in the input queue, bytes of the writes not yet completed, and an overrun when
// the queue lost bytes since the last query.
NTSTATUS GetCommStatus(SerialPort* port, IRP* irp) {
    SERIAL_STATUS status{};
    // The queue's count is narrowed to ULONG.
    status.AmountInInQueue = static_cast<ULONG>(port->input->amount_in_queue());
    KIRQL old = 0;
    // The held writes are guarded by the cancel spin lock, so they are summed under it. Each write
    // contributes its full Write.Length, the front one on the line included.
    IoAcquireCancelSpinLock(&old);
    for (IRP* write : port->writes)
        status.AmountInOutQueue += IoGetCurrentIrpStackLocation(write)->Parameters.Write.Length;
    IoReleaseCancelSpinLock(old);
    const std::uint64_t overruns = port->input->overrun_count();
    // The flag is set when the count has moved since the last query. With 3 overruns after a
    // report of 1, the flag is set and 3 is recorded; a next query with no new overruns leaves it
    // clear. The count is recorded before the output length is checked, so a query refused as too
    // small still uses up the report.
    if (overruns != port->reported_overruns) status.Errors |= SERIAL_ERROR_QUEUEOVERRUN;
    port->reported_overruns = overruns;
    return CompleteWithOutput(irp, status);
}

NTSTATUS GetWaitMask(SerialPort* port, IRP* irp) {
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    // The mask is read under the cancel spin lock that guards it and returned as a 4-byte output.
    const ULONG mask = port->wait_mask;
    IoReleaseCancelSpinLock(old);
    return CompleteWithOutput(irp, mask);
}

// Serves the codes the main switch passes on: the setters, each reading its record and handing it
// to the line or the input queue, and the DTR and RTS pairs. Any other code ends as
// STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS SetSettingsControl(SerialPort* port, IRP* irp, ULONG code) {
    switch (code) {
        case IOCTL_SERIAL_SET_BAUD_RATE:
            return SetBaudRate(port, irp);
        case IOCTL_SERIAL_SET_LINE_CONTROL:
            return SetLineControl(port, irp);
        case IOCTL_SERIAL_SET_TIMEOUTS:
            return SetTimeouts(port, irp);
        case IOCTL_SERIAL_SET_HANDFLOW:
            return SetHandFlow(port, irp);
        case IOCTL_SERIAL_SET_CHARS:
            return SetChars(port, irp);
        case IOCTL_SERIAL_SET_QUEUE_SIZE:
            return SetQueueSize(port, irp);
        case IOCTL_SERIAL_SET_DTR:
        case IOCTL_SERIAL_CLR_DTR:
            // Both codes of a pair share one call, with true only for the SET code.
            return CompleteWithResult(irp, port->line->set_dtr(code == IOCTL_SERIAL_SET_DTR));
        case IOCTL_SERIAL_SET_RTS:
        case IOCTL_SERIAL_CLR_RTS:
            return CompleteWithResult(irp, port->line->set_rts(code == IOCTL_SERIAL_SET_RTS));
        default:
            return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

}  // namespace

NTSTATUS SerialDeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    // The line's settings are taken once for every code, setters included. The getters below
    // answer from this snapshot, except the time-outs, which come from the input queue.
    const backends::SerialLineSettings settings = port->line->settings();
    switch (code) {
        case IOCTL_SERIAL_GET_BAUD_RATE:
            return CompleteWithOutput(irp, SERIAL_BAUD_RATE{settings.baud_rate});
        case IOCTL_SERIAL_GET_LINE_CONTROL:
            return CompleteWithOutput(irp, LineControlRecord(settings.line_control));
        case IOCTL_SERIAL_GET_TIMEOUTS:
            return CompleteWithOutput(irp, TimeoutsRecord(port->input->timeouts()));
        case IOCTL_SERIAL_GET_HANDFLOW:
            return CompleteWithOutput(irp, HandFlowRecord(settings.hand_flow));
        case IOCTL_SERIAL_GET_CHARS:
            return CompleteWithOutput(irp, CharsRecord(settings.chars));
        case IOCTL_SERIAL_GET_COMMSTATUS:
            return GetCommStatus(port, irp);
        case IOCTL_SERIAL_PURGE:
            return Purge(port, irp);
        case IOCTL_SERIAL_GET_WAIT_MASK:
            return GetWaitMask(port, irp);
        case IOCTL_SERIAL_SET_WAIT_MASK:
            return SerialSetWaitMask(port, irp);
        case IOCTL_SERIAL_WAIT_ON_MASK:
            return SerialWaitOnMask(port, irp);
        // Every code not listed above, setters included, goes on to SetSettingsControl.
        default:
            return SetSettingsControl(port, irp, code);
    }
}

}  // namespace qvx::drivers
