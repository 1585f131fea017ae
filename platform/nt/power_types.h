// Power states and the device capability record, with the platform's numbering and layout.
#pragma once

#include "platform/nt/types.h"

namespace nt {

// Values follow the platform's numbering, so S0 is 1 and S3 is 4. PowerSystemMaximum is one past
// the last real state, and it sizes the per-state array in DEVICE_CAPABILITIES.
enum SYSTEM_POWER_STATE : ULONG {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,  // S0
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    PowerSystemMaximum = 7,
};

// Unspecified (0) means no state. D0 through D3 run 1 to 4, so a higher value is a lower-power
// state, and PowerDeviceMaximum is one past D3.
enum DEVICE_POWER_STATE : ULONG {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
    PowerDeviceMaximum = 5,
};

enum POWER_STATE_TYPE : ULONG { SystemPowerState = 0, DevicePowerState = 1 };

// The union carries no tag of its own: the POWER_STATE_TYPE passed beside it tells which member to
// read. Both members are ULONG-based, so each fills the whole union.
union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};

// 64 bytes, as the caller's capability record travels in a query-capabilities request.
struct DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    // The 18 one-bit flags and the 14 reserved bits fill exactly one ULONG, which keeps the fields
    // after them on 4-byte boundaries.
    ULONG DeviceD1 : 1;
    ULONG DeviceD2 : 1;
    ULONG LockSupported : 1;
    ULONG EjectSupported : 1;
    ULONG Removable : 1;
    ULONG DockDevice : 1;
    ULONG UniqueID : 1;
    ULONG SilentInstall : 1;
    ULONG RawDeviceOK : 1;
    ULONG SurpriseRemovalOK : 1;
    ULONG WakeFromD0 : 1;
    ULONG WakeFromD1 : 1;
    ULONG WakeFromD2 : 1;
    ULONG WakeFromD3 : 1;
    ULONG HardwareDisabled : 1;
    ULONG NonDynamic : 1;
    ULONG WarmEjectSupported : 1;
    ULONG NoDisplayInUI : 1;
    ULONG Reserved : 14;
    ULONG Address;
    ULONG UINumber;
    // Holds one device state per SYSTEM_POWER_STATE value from 0 to 6, indexed by that value.
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    ULONG D1Latency;
    ULONG D2Latency;
    ULONG D3Latency;
};
// The tally is 4 (Size, Version) + 4 (flags) + 8 (Address, UINumber) + 28 (seven states) + 8 (wake
// fields) + 12 (latencies) = 64.
static_assert(sizeof(DEVICE_CAPABILITIES) == 64);

// Bits of the answer to a query of the PnP device state.
using PNP_DEVICE_STATE = ULONG;
// Each flag is a distinct single bit, so an answer ORs several of them together.
inline constexpr PNP_DEVICE_STATE PNP_DEVICE_DISABLED = 0x1;
inline constexpr PNP_DEVICE_STATE PNP_DEVICE_DONT_DISPLAY_IN_UI = 0x2;
inline constexpr PNP_DEVICE_STATE PNP_DEVICE_FAILED = 0x4;
inline constexpr PNP_DEVICE_STATE PNP_DEVICE_REMOVED = 0x8;
inline constexpr PNP_DEVICE_STATE PNP_DEVICE_RESOURCE_REQUIREMENTS_CHANGED = 0x10;
inline constexpr PNP_DEVICE_STATE PNP_DEVICE_NOT_DISABLEABLE = 0x20;

}  // namespace nt
