// The mouse class's interface to pointer-port drivers: the internal control codes, the connect
// record, the attributes and the input record with its flags, and the class service callback.
#pragma once

#include <cstdint>

#include "platform/nt/device_object.h"

namespace nt {

inline constexpr ULONG IOCTL_MOUSE_QUERY_ATTRIBUTES =
    CTL_CODE(FILE_DEVICE_MOUSE, 0, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG IOCTL_INTERNAL_MOUSE_CONNECT =
    CTL_CODE(FILE_DEVICE_MOUSE, 0x0080, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr ULONG IOCTL_INTERNAL_MOUSE_DISCONNECT =
    CTL_CODE(FILE_DEVICE_MOUSE, 0x0100, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr ULONG IOCTL_INTERNAL_MOUSE_ENABLE =
    CTL_CODE(FILE_DEVICE_MOUSE, 0x0200, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr ULONG IOCTL_INTERNAL_MOUSE_DISABLE =
    CTL_CODE(FILE_DEVICE_MOUSE, 0x0400, METHOD_NEITHER, FILE_ANY_ACCESS);
static_assert(IOCTL_MOUSE_QUERY_ATTRIBUTES == 0x000F0000);
static_assert(IOCTL_INTERNAL_MOUSE_CONNECT == 0x000F0203);
static_assert(IOCTL_INTERNAL_MOUSE_DISCONNECT == 0x000F0403);
static_assert(IOCTL_INTERNAL_MOUSE_ENABLE == 0x000F0803);
static_assert(IOCTL_INTERNAL_MOUSE_DISABLE == 0x000F1003);

struct MOUSE_ATTRIBUTES {
    USHORT MouseIdentifier;
    USHORT NumberOfButtons;
    USHORT SampleRate;
    ULONG InputDataQueueLength;
};
static_assert(sizeof(MOUSE_ATTRIBUTES) == 12);

// MOUSE_INPUT_DATA.Flags.
inline constexpr USHORT MOUSE_MOVE_RELATIVE = 0;
inline constexpr USHORT MOUSE_MOVE_ABSOLUTE = 1;
inline constexpr USHORT MOUSE_VIRTUAL_DESKTOP = 2;
// MOUSE_INPUT_DATA.ButtonFlags.
inline constexpr USHORT MOUSE_LEFT_BUTTON_DOWN = 0x0001;
inline constexpr USHORT MOUSE_LEFT_BUTTON_UP = 0x0002;
inline constexpr USHORT MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr USHORT MOUSE_RIGHT_BUTTON_UP = 0x0008;

struct MOUSE_INPUT_DATA {
    USHORT UnitId;
    USHORT Flags;
    USHORT ButtonFlags;
    USHORT ButtonData;
    ULONG RawButtons;
    LONG LastX;
    LONG LastY;
    ULONG ExtraInformation;
};
static_assert(sizeof(MOUSE_INPUT_DATA) == 24);

// Called by the port at dispatch level with a run of records [start, end); sets *consumed to
// the number it took.
using PSERVICE_CALLBACK_ROUTINE = void (*)(DEVICE_OBJECT* class_device, MOUSE_INPUT_DATA* start,
                                           MOUSE_INPUT_DATA* end, ULONG* consumed);

struct CONNECT_DATA {
    DEVICE_OBJECT* ClassDeviceObject;
    PVOID ClassService;  // a PSERVICE_CALLBACK_ROUTINE
};
// Two pointers: 8 bytes on the platform's 32-bit machines, 16 here.
static_assert(sizeof(CONNECT_DATA) == 2 * sizeof(PVOID));

}  // namespace nt
