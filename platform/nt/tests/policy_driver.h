// A second driver for the kernel's tests, doing what a USB function driver does on top of its
// physical device: it owns its device's power policy (a system power request becomes a device
// power request for the state its capabilities map the system state to), hands requests to its
// start-I/O routine one at a time, and exposes a device interface while started.
#pragma once

#include <ostream>

#include "platform/nt/device_object.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/power_types.h"

namespace nt::testing {

inline constexpr GUID kPolicyInterfaceGuid{
    0x35687301, 0x8AF3, 0x11D3, {0x82, 0x18, 0x00, 0xA0, 0xC9, 0x8B, 0x3F, 0xB0}};

// One step of a power transition, in the order the driver saw them.
enum class PowerStep : UCHAR {
    SystemArrived,  // a system set-power request came in (state: the system state)
    DeviceArrived,  // a device set-power request came in (state: the device state)
    DeviceDone,     // the device request's callback ran (state: the device state)
};

struct PowerLogEntry {
    PowerStep step;
    ULONG state;
    NTSTATUS status;  // DeviceDone: the status the callback was given
    bool operator==(const PowerLogEntry&) const = default;
};

inline void PrintTo(const PowerLogEntry& e, std::ostream* os) {
    *os << "{step " << static_cast<int>(e.step) << ", state " << e.state << ", status 0x"
        << std::hex << e.status << std::dec << "}";
}

struct PolicyExtension {
    DEVICE_OBJECT* self;
    DEVICE_OBJECT* lower;
    DEVICE_OBJECT* pdo;
    UNICODE_STRING interface_link;
    DEVICE_POWER_STATE device_state_for[PowerSystemMaximum];  // from the capabilities
    IRP* system_irp;  // the system request waiting for its device request
    PowerLogEntry power_log[16];
    LONG power_count;
    IRP* started[8];  // requests as the start-I/O routine received them
    KIRQL started_level[8];
    LONG start_count;
};

DriverImage PolicyDriverImage();
PolicyExtension* PolicyExtensionOf(DEVICE_OBJECT* device);

}  // namespace nt::testing
