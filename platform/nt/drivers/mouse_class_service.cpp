// The class service callback: the port calls it at dispatch level with a run of records, and
// each one goes to the pointer sink as the desktop's pointer input.
#include "platform/nt/drivers/mouse_class_device.h"
#include "platform/nt/irql.h"

namespace qvx::drivers {

using namespace nt;

void MouseClassServiceCallback(DEVICE_OBJECT* class_device, MOUSE_INPUT_DATA* start,
                               MOUSE_INPUT_DATA* end, ULONG* consumed) {
    MouseClassExtension* ext = ClassExtensionOf(class_device);
    ULONG taken = 0;
    for (const MOUSE_INPUT_DATA* input = start; input < end; ++input) {
        backends::PointerRecord record;
        record.flags = input->Flags;
        record.button_flags = input->ButtonFlags;
        record.x = input->LastX;
        record.y = input->LastY;
        ext->sink->deliver(record);
        ++taken;
    }
    InterlockedExchangeAdd(&ext->records, static_cast<LONG>(taken));
    *consumed = taken;
}

}  // namespace qvx::drivers
