// The mouse class's internal requests on the pointer-port device: the attributes, and the one
// connection through which every touchscreen of the driver delivers.
#include <cstring>

#include "drivers/qvxtch/touchscreen.h"

namespace qvxtch {

using namespace nt;

namespace {

NTSTATUS Connect(Touchscreen* ts, IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    DriverState* state = DriverStateOf(ts->driver);
    if (state->class_service != nullptr) return CompleteRequest(irp, STATUS_SHARING_VIOLATION);
    // The record is two pointers: its whole size is required, not that of a 32-bit build.
    if (p.InputBufferLength < sizeof(CONNECT_DATA) || p.Type3InputBuffer == nullptr) {
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    CONNECT_DATA connection{};
    std::memcpy(&connection, p.Type3InputBuffer, sizeof connection);
    state->class_device = connection.ClassDeviceObject;
    state->class_service = reinterpret_cast<PSERVICE_CALLBACK_ROUTINE>(connection.ClassService);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

}  // namespace

NTSTATUS DispatchInternalControl(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    switch (p.IoControlCode) {
        case IOCTL_MOUSE_QUERY_ATTRIBUTES:
            if (p.OutputBufferLength < sizeof(MOUSE_ATTRIBUTES)) {
                return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
            }
            std::memcpy(irp->AssociatedIrp.SystemBuffer, &ts->attributes, sizeof ts->attributes);
            return CompleteRequest(irp, STATUS_SUCCESS, sizeof ts->attributes);
        case IOCTL_INTERNAL_MOUSE_CONNECT:
            return Connect(ts, irp);
        case IOCTL_INTERNAL_MOUSE_DISCONNECT:
            return CompleteRequest(irp, STATUS_NOT_IMPLEMENTED);
        case IOCTL_INTERNAL_MOUSE_ENABLE:
        case IOCTL_INTERNAL_MOUSE_DISABLE:
            return CompleteRequest(irp, STATUS_SUCCESS);
        default:
            return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

}  // namespace qvxtch
