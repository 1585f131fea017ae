// The mouse class: it sits above each pointer-port device in its stack (an upper filter added
// with the port's driver), connects to the port with IOCTL_INTERNAL_MOUSE_CONNECT when the
// device starts, asks for its attributes, keeps the device open as the system's input thread
// does, and hands every record the port sends through its service callback to a pointer sink.
#pragma once

#include "platform/backends/pointer_sink.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/drivers/mouse_control_codes.h"
#include "platform/nt/kernel.h"

namespace qvx::drivers {

nt::DriverImage MouseClassDriverImage();

// Loads the driver, named "Mouclass"; the sink must outlive it. Its add-device routine makes a
// class device "\Device\PointerClass<n>" on each stack it is added to.
NTSTATUS LoadMouseClassDriver(nt::Kernel& kernel, backends::PointerSink& sink,
                              nt::DRIVER_OBJECT** driver);

// What the class learnt from the port below one of its devices.
struct MouseClassState {
    bool connected = false;
    bool input_open = false;
    nt::MOUSE_ATTRIBUTES attributes{};
    nt::ULONG records = 0;  // records taken through the service callback
};
// The class device attached directly above the given device, if it is one of the class's.
bool QueryMouseClass(nt::DEVICE_OBJECT* class_device, MouseClassState* state);

}  // namespace qvx::drivers
