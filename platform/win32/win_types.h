// The basic types and constants of Win32 user mode that every call of the stand-in speaks, with
// the platform's values. Narrow strings are ANSI text (Windows-1252), as the system's code writes
// them; the layer converts at its edges (the store keeps names in UTF-8).
#pragma once

#include <cstdint>

#include "platform/base/handle_table.h"
#include "platform/base/status.h"

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using WCHAR = char16_t;
// Message and callback parameters: pointer-sized, as on the platform.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// Waits.
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Paths.
inline constexpr DWORD MAX_PATH = 260;

// Points and rectangles in screen pixels (a rectangle's right and bottom are exclusive).
struct POINT {
    LONG x;
    LONG y;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
