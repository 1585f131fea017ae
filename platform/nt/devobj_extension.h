// The kernel's own state of a device object, which drivers never see.
#pragma once

#include <string_view>

#include "platform/nt/power_types.h"
#include "platform/nt/types.h"

namespace nt {

class DevNode;

// It lives in the device object's own memory block, beside the name's characters, so it holds
// nothing that needs destroying.
struct DEVOBJ_EXTENSION {
    std::u16string_view name;
    DEVICE_OBJECT* attached_to = nullptr;  // the device below in the stack
    bool deleted = false;                  // IoDeleteDevice was called
    bool opens_refused = false;            // its stack is being removed
    LONG open_count = 0;                   // file objects opened on it by name
    DEVICE_POWER_STATE device_power = PowerDeviceD0;
    SYSTEM_POWER_STATE system_power = PowerSystemWorking;
    DevNode* devnode = nullptr;  // set on a physical device object
};

// Drops a pointer reference of a device and frees it when it was deleted and nothing holds it.
void DereferenceDevice(DEVICE_OBJECT* device);

}  // namespace nt
