// A small pointer-port driver for the mouse class's tests: a function device per physical
// device that answers the mouse class's internal requests as the touchscreen drivers do (one
// connect per device, attributes of a serial mouse), counts the opens on its stack, and hands
// records to the connected class at dispatch level on request.
#pragma once

#include <vector>

#include "platform/nt/driver_loader.h"
#include "platform/nt/drivers/mouse_control_codes.h"

namespace qvx::drivers::testing {

struct PointerPortExtension {
    nt::DEVICE_OBJECT* self;
    nt::DEVICE_OBJECT* lower;
    nt::CONNECT_DATA connection;  // zero until the class connects
    nt::LONG connects;            // connect requests seen, the refused ones included
    nt::LONG open_handles;
};

nt::DriverImage PointerPortTestDriverImage();
PointerPortExtension* PortExtensionOf(nt::DEVICE_OBJECT* device);

// Calls the class service callback at dispatch level with the records, as a port's deferred
// call does; returns the count the class consumed.
nt::ULONG SendToClass(nt::DEVICE_OBJECT* port_device, std::vector<nt::MOUSE_INPUT_DATA> records);

}  // namespace qvx::drivers::testing
