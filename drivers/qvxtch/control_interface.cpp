// The control interface's requests that need no session: pointer output on and off, reload,
// version, status, the owner name and the codes that are accepted without effect. The session's
// requests go to command_session.cpp.
#include <cstring>

#include "drivers/qvxtch/touchscreen.h"

namespace qvxtch {

using namespace nt;

namespace {

// Copies one fixed-size record into the buffered output and completes with its size as the
// information. The output length must equal the record's size exactly, so a larger buffer also
// fails with STATUS_INVALID_BUFFER_SIZE and nothing is written.
template <class Record>
NTSTATUS CompleteWith(IRP* irp, const Record& record) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.OutputBufferLength != sizeof(Record)) {
        return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    }
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &record, sizeof(Record));
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(Record));
}

// Builds the status record from the engine's snapshot, turning each flag into 1 or 0 and carrying
// both touchdown counts unchanged.
TouchStatus StatusOf(const Touchscreen* ts) {
    const engine::EngineStatus engine_status = ts->engine.status();
    TouchStatus status{};
    status.touching = engine_status.touching ? 1 : 0;
    status.kind1_touchdowns = engine_status.touchdowns_kind1;
    status.kind0_touchdowns = engine_status.touchdowns_kind0;
    status.pointer_enabled = ts->pointer_enabled.load() ? 1 : 0;
    return status;
}

// Wraps the name array in a struct so CompleteWith can copy it as a record and check the output
// length against its size.
struct OwnerName {
    std::uint8_t bytes[kOwnerNameSize];
};

// The name is all zeros when no session is open, because CopyOwnerName clears it in that case.
OwnerName OwnerNameOf(Touchscreen* ts) {
    OwnerName name{};
    CopyOwnerName(ts, name.bytes);
    return name;
}

// These ten codes go to SessionControl, which refuses every one of them except OPEN_SESSION unless
// the caller's file owns the session.
bool IsSessionCode(std::uint32_t code) {
    switch (code) {
        case IOCTL_QVX_SEND_COMMAND:
        case IOCTL_QVX_READ_REPLY:
        case IOCTL_QVX_OPEN_SESSION:
        case IOCTL_QVX_CLOSE_SESSION:
        case IOCTL_QVX_READ_LINE:
        case IOCTL_QVX_WRITE_LINE:
        case IOCTL_QVX_RAW_READ:
        case IOCTL_QVX_RAW_WRITE:
        case IOCTL_QVX_IS_OWNER:
        case IOCTL_QVX_SET_BYTE_TIMEOUT:
            return true;
        default:
            return false;
    }
}

}  // namespace

NTSTATUS DispatchDeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    if (ts == nullptr) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    // Shut down waits for the request to end before the port and the touchscreen go.
    const ControlRequestScope scope(ts);
    if (!scope.admitted()) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    const std::uint32_t code =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    if (IsSessionCode(code)) return SessionControl(ts, irp, code);
    // Only multiples of 4 inside the range succeed without effect. A code such as
    // IOCTL_QVX_ACCEPTED_FIRST + 2 falls through to the switch and, since it is not listed there,
    // gets STATUS_INVALID_PARAMETER.
    if (code >= IOCTL_QVX_ACCEPTED_FIRST && code <= IOCTL_QVX_ACCEPTED_LAST && code % 4 == 0) {
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    if (code >= IOCTL_QVX_LEGACY_FIRST_NOOP && code <= IOCTL_QVX_LEGACY_LAST_NOOP &&
        code % 4 == 0) {
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    switch (code) {
        case IOCTL_QVX_POINTER_ON:
            ts->pointer_enabled.store(true);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_QVX_POINTER_OFF:
            ts->pointer_enabled.store(false);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_QVX_RELOAD:
            return CompleteRequest(irp, Reload(ts));
        // The legacy code reports success whatever Reload returns, while IOCTL_QVX_RELOAD passes
        // Reload's status back.
        case IOCTL_QVX_LEGACY_RELOAD:
            Reload(ts);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_QVX_GET_VERSION:
            return CompleteWith(irp, kDriverVersion);
        case IOCTL_QVX_GET_STATUS:
            return CompleteWith(irp, StatusOf(ts));
        case IOCTL_QVX_GET_OWNER_NAME:
            return CompleteWith(irp, OwnerNameOf(ts));
        default:
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
}

}  // namespace qvxtch
