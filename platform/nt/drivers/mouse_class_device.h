// The mouse class's state per class device, and the routines its files share.
#pragma once

#include "platform/backends/pointer_sink.h"
#include "platform/nt/device_object.h"
#include "platform/nt/drivers/mouse_control_codes.h"

namespace qvx::drivers {

struct MouseClassExtension {
    nt::DEVICE_OBJECT* self;
    nt::DEVICE_OBJECT* lower;
    nt::DEVICE_OBJECT* pdo;
    backends::PointerSink* sink;
    nt::WCHAR name[32];  // "\Device\PointerClass<n>"
    nt::BOOLEAN connected;
    nt::MOUSE_ATTRIBUTES attributes;
    nt::FILE_OBJECT* input_file;  // the open the input thread would hold
    nt::LONG records;
};

inline MouseClassExtension* ClassExtensionOf(nt::DEVICE_OBJECT* device) {
    return static_cast<MouseClassExtension*>(device->DeviceExtension);
}

// mouse_class_pnp.cpp
NTSTATUS MouseClassPnp(nt::DEVICE_OBJECT* device, nt::IRP* irp);
// mouse_class_service.cpp
void MouseClassServiceCallback(nt::DEVICE_OBJECT* class_device, nt::MOUSE_INPUT_DATA* start,
                               nt::MOUSE_INPUT_DATA* end, nt::ULONG* consumed);

}  // namespace qvx::drivers
