// The command session: one owner (a file object) at a time owns the serial line, the driver's
// own reading stops, and the owner exchanges commands, reply lines and raw bytes with the
// controller.
#include <algorithm>
#include <cstring>

#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/cancel.h"
#include "platform/nt/thread.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

namespace {

constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kEnd = 0x0D;
constexpr std::uint32_t kPollMs = 10;

struct Buffers {
    std::uint8_t* data;
    ULONG input_length;
    ULONG output_length;
};

Buffers BuffersOf(IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    return {static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer), p.InputBufferLength,
            p.OutputBufferLength};
}

// One byte with the per-byte time-out: poll the queued count every 10 ms, and read a byte once
// one is there (its read ends at once).
// The poll also ends when the owner's handle closes and when the touchscreen shuts down, which
// waits for this request before it closes the port.
NTSTATUS ReadByte(Touchscreen* ts, std::uint8_t* byte) {
    const std::uint32_t timeout_ms =
        static_cast<std::uint32_t>(std::max(ts->session.byte_timeout_ms.load(), 0));
    const std::uint32_t limit_ms = (timeout_ms + kPollMs - 1) / kPollMs * kPollMs;
    for (std::uint32_t waited_ms = 0;; waited_ms += kPollMs) {
        if (ts->shut_down.load()) return STATUS_DELETE_PENDING;
        if (ts->session.owner_closing.load()) return STATUS_CANCELLED;
        const std::optional<std::uint32_t> queued = ts->port.queued_count();
        if (queued && *queued > 0) {
            std::size_t count = 0;
            if (NT_SUCCESS(ts->port.read_and_wait(std::span(byte, 1), &count)) && count == 1) {
                return STATUS_SUCCESS;
            }
        }
        if (timeout_ms != 0 && waited_ms >= limit_ms) return PrivateStatus(kStatusTimeout);
        DelayMs(kPollMs);
    }
}

// A reply line: after 0x01 (when asked to wait for it) the bytes up to 0x0D, at most room − 1
// of them kept, then a zero byte. Neither framing byte is kept.
NTSTATUS ReadLine(Touchscreen* ts, IRP* irp, bool wait_for_start) {
    const Buffers b = BuffersOf(irp);
    if (b.output_length < 1) return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    std::uint8_t byte = 0;
    NTSTATUS status = STATUS_SUCCESS;
    while (wait_for_start && NT_SUCCESS(status = ReadByte(ts, &byte)) && byte != kStart) {
    }
    ULONG count = 0;
    while (NT_SUCCESS(status) && NT_SUCCESS(status = ReadByte(ts, &byte)) && byte != kEnd) {
        if (count < b.output_length - 1) b.data[count++] = byte;
    }
    if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
    b.data[count] = 0;
    return CompleteRequest(irp, STATUS_SUCCESS, count);
}

NTSTATUS SendCommand(Touchscreen* ts, IRP* irp) {
    const Buffers b = BuffersOf(irp);
    if (b.input_length < 1) return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    std::vector<std::uint8_t> frame;
    if (b.data[0] != kStart) frame.push_back(kStart);
    frame.insert(frame.end(), b.data, b.data + b.input_length);
    if (frame.back() != kEnd) frame.push_back(kEnd);
    if (!NT_SUCCESS(ts->port.write(frame)))
        return CompleteRequest(irp, PrivateStatus(kStatusWriteFailed));
    if (b.output_length == 0) return CompleteRequest(irp, STATUS_SUCCESS);
    return ReadLine(ts, irp, true);
}

NTSTATUS WriteLine(Touchscreen* ts, IRP* irp) {
    const Buffers b = BuffersOf(irp);
    if (b.input_length < 1) return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    std::vector<std::uint8_t> line(b.data, b.data + b.input_length);
    if (line.back() != kEnd) line.push_back(kEnd);
    ts->port.write(line);  // failures are not reported
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS RawWrite(Touchscreen* ts, IRP* irp) {
    const Buffers b = BuffersOf(irp);
    const std::vector<std::uint8_t> bytes(b.data, b.data + b.input_length);
    if (!NT_SUCCESS(ts->port.write(bytes)))
        return CompleteRequest(irp, PrivateStatus(kStatusWriteFailed));
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// The session is claimed under the session lock in one step: of two openers at once exactly
// one wins, and the name and time-out stored are the winner's.
NTSTATUS OpenSession(Touchscreen* ts, IRP* irp) {
    const Buffers b = BuffersOf(irp);
    if (b.input_length != 0 && b.input_length != sizeof(SessionOpen)) {
        return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    }
    Session& session = ts->session;
    KIRQL old = 0;
    KeAcquireSpinLock(&session.lock, &old);
    if (session.owner.load() != nullptr) {
        KeReleaseSpinLock(&session.lock, old);
        return CompleteRequest(irp, PrivateStatus(kStatusSessionOpen));
    }
    if (b.input_length == sizeof(SessionOpen)) {
        SessionOpen open{};
        std::memcpy(&open, b.data, sizeof open);
        std::memcpy(session.owner_name, open.owner_name, kOwnerNameSize);
        session.byte_timeout_ms.store(open.byte_timeout_ms);
    }
    session.owner_closing.store(false);
    session.owner.store(IoGetCurrentIrpStackLocation(irp)->FileObject);
    session.owner_thread.store(KeGetCurrentThread());
    KeReleaseSpinLock(&session.lock, old);
    ts->link.stop_reading();
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS SetByteTimeout(Touchscreen* ts, IRP* irp) {
    const Buffers b = BuffersOf(irp);
    if (b.input_length != sizeof(std::int32_t)) {
        return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    }
    std::int32_t timeout_ms = 0;
    std::memcpy(&timeout_ms, b.data, sizeof timeout_ms);
    ts->session.byte_timeout_ms.store(timeout_ms);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// Marks the session as ending when the file owns it or the thread is its owner thread, so that
// exactly one of two ends at once (a close-session request and a close) does the work.
bool ClaimSessionEnd(Session& session, FILE_OBJECT* file, KTHREAD* thread) {
    KIRQL old = 0;
    KeAcquireSpinLock(&session.lock, &old);
    FILE_OBJECT* owner = session.owner.load();
    const bool claimed = owner != nullptr && !session.ending &&
                         (owner == file || (thread != nullptr && session.owner_thread == thread));
    if (claimed) session.ending = true;
    KeReleaseSpinLock(&session.lock, old);
    return claimed;
}

void ReleaseSession(Session& session) {
    KIRQL old = 0;
    KeAcquireSpinLock(&session.lock, &old);
    session.owner.store(nullptr);
    session.owner_thread.store(nullptr);
    session.owner_closing.store(false);
    session.ending = false;
    KeReleaseSpinLock(&session.lock, old);
}

// The driver's own reading of the port resumes: the bytes the session left are purged, the
// decoder starts afresh, and a PortName change that a reload made meanwhile takes effect.
void ResumeDriverReading(Touchscreen* ts) {
    if (ts->shut_down.load()) return;
    if (ts->port_change_pending.exchange(false)) {
        ts->link.close();
        QueueStartAttempt(ts);
        return;
    }
    if (!ts->link.is_open()) return;
    ts->port.purge_receive();
    KIRQL old = 0;
    KeAcquireSpinLock(&ts->engine_lock, &old);
    ts->engine.reset();
    KeReleaseSpinLock(&ts->engine_lock, old);
    ts->link.forget_port_timeouts();  // raw reads set their own
    ts->link.start_reading();
}

}  // namespace

bool EndSession(Touchscreen* ts, FILE_OBJECT* file, KTHREAD* thread) {
    if (!ClaimSessionEnd(ts->session, file, thread)) return false;
    CancelRawReadOf(ts, nullptr);
    // The owner stays set until the port reads again, so no new session opens in between.
    ResumeDriverReading(ts);
    ReleaseSession(ts->session);
    return true;
}

void CopyOwnerName(Touchscreen* ts, std::uint8_t (&name)[kOwnerNameSize]) {
    KIRQL old = 0;
    KeAcquireSpinLock(&ts->session.lock, &old);
    if (ts->session.owner.load() != nullptr) {
        std::memcpy(name, ts->session.owner_name, kOwnerNameSize);
    } else {
        std::memset(name, 0, kOwnerNameSize);
    }
    KeReleaseSpinLock(&ts->session.lock, old);
}

NTSTATUS SessionControl(Touchscreen* ts, IRP* irp, std::uint32_t code) {
    if (code == IOCTL_QVX_OPEN_SESSION) return OpenSession(ts, irp);
    FILE_OBJECT* caller = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (caller == nullptr || ts->session.owner.load() != caller) {
        return CompleteRequest(irp, PrivateStatus(kStatusNotOwner));
    }
    switch (code) {
        case IOCTL_QVX_IS_OWNER:
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_QVX_CLOSE_SESSION:
            EndSession(ts, caller, nullptr);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_QVX_SEND_COMMAND:
            return SendCommand(ts, irp);
        case IOCTL_QVX_READ_REPLY:
            return ReadLine(ts, irp, true);
        case IOCTL_QVX_READ_LINE:
            return ReadLine(ts, irp, false);
        case IOCTL_QVX_WRITE_LINE:
            return WriteLine(ts, irp);
        case IOCTL_QVX_RAW_WRITE:
            return RawWrite(ts, irp);
        case IOCTL_QVX_RAW_READ:
            return StartRawRead(ts, irp);
        case IOCTL_QVX_SET_BYTE_TIMEOUT:
            return SetByteTimeout(ts, irp);
        default:
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
}

}  // namespace qvxtch
