// The machine's display layout: its monitors (device name, desktop rectangle, work area, primary
// flag, bits per pixel, refresh rate) and the double-click time and size. The host keeps it and
// sends it to its clients as a record; this is the one definition of that record and of the
// text form people write it in (qvxhost --displays, qvxctl display set).
//
// The record, every field fixed-width little-endian:
//   version u16 (kDisplayLayoutVersion), monitor count u16,
//   double-click time u32 (ms), double-click width u32, double-click height u32 (pixels),
//   then per monitor (kMonitorRecordSize bytes):
//     device name: 32 bytes of ANSI text, NUL-padded, at least one NUL ("\\.\Display1"),
//     desktop rectangle i32 left, top, right, bottom (right and bottom exclusive),
//     work area i32 left, top, right, bottom,
//     flags u32 (bit 0: primary), bits per pixel u32, refresh rate u32 (Hz).
//
// A layout is valid with 1 to 16 monitors, exactly one primary at the origin 0,0 (where the
// platform puts it: the virtual desktop extends from it, to negative coordinates too), every
// rectangle non-empty and within kMaxCoordinate of the origin, each work area inside its monitor,
// device names unique and non-empty, bits per pixel one of 4, 8, 15, 16, 24, 32 and a refresh rate
// of 1 to 500 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"

namespace win {

inline constexpr std::uint16_t kDisplayLayoutVersion = 1;
inline constexpr std::size_t kMaxMonitors = 16;
// How far from the origin a rectangle's edges may be, so that every width, height and distance
// the calls work out fits 32 bits.
inline constexpr LONG kMaxCoordinate = 65536;
inline constexpr std::size_t kDeviceNameSize = 32;
inline constexpr std::size_t kLayoutHeaderSize = 16;
inline constexpr std::size_t kMonitorRecordSize = kDeviceNameSize + 16 + 16 + 12;
static_assert(kMonitorRecordSize == 76);

struct MonitorLayout {
    std::string device_name;  // ANSI, "\\.\Display1"
    RECT desktop{};           // on the virtual desktop; the primary's starts at 0,0
    RECT work_area{};         // the desktop rectangle less the taskbar
    bool primary = false;
    std::uint32_t bits_per_pixel = 32;
    std::uint32_t refresh_hz = 60;

    bool operator==(const MonitorLayout& other) const;
};

struct DisplayLayout {
    std::vector<MonitorLayout> monitors;  // in the order the system enumerates them
    std::uint32_t double_click_ms = 500;
    std::uint32_t double_click_width = 4;
    std::uint32_t double_click_height = 4;

    bool operator==(const DisplayLayout&) const = default;
};

// The taskbar's height on the primary monitor of a layout made from text.
inline constexpr LONG kTaskbarHeight = 28;

// One 1024x768 monitor at 0,0, 32 bits, 60 Hz, with the taskbar at its bottom.
DisplayLayout DefaultDisplayLayout();

// What is wrong with a layout or a record.
enum class LayoutError {
    kNone,
    // The record.
    kTooShort,          // shorter than its header
    kBadVersion,        // another version than kDisplayLayoutVersion
    kSizeMismatch,      // the size is not the header plus the monitors it counts
    kUnterminatedName,  // a device name fills its 32 bytes without a NUL
    // The layout.
    kNoMonitor,
    kTooManyMonitors,
    kNoPrimary,
    kTwoPrimaries,
    kPrimaryNotAtOrigin,
    kEmptyRectangle,
    kOutOfRange,  // a coordinate beyond kMaxCoordinate either way
    kWorkAreaOutside,
    kBadDeviceName,  // empty, too long, or the same as another monitor's
    kBadBitsPerPixel,
    kBadRefreshRate,
};
// A sentence for people: "two monitors are primary".
std::string_view LayoutErrorText(LayoutError error);

LayoutError CheckDisplayLayout(const DisplayLayout& layout);

// The record of a layout (the caller checks it first; a name longer than 31 bytes is cut).
std::vector<std::uint8_t> EncodeDisplayLayout(const DisplayLayout& layout);
// Reads and checks a record; kNone with the layout, else what is wrong (the layout untouched).
LayoutError DecodeDisplayLayout(std::span<const std::uint8_t> record, DisplayLayout* layout);

// The text form: monitors separated by commas, each
//     [*]WxH[+X+Y][@HZ][:BPP]
// where each of X and Y carries its sign (+1280+0, -1920+0); a monitor without a position sits
// right of the one before it (the first at 0,0). HZ defaults to 60, BPP to 32. The first monitor
// is the primary unless one is marked with '*'. Monitors are named \\.\Display1, \\.\Display2,
// ... in order; the primary's work area leaves kTaskbarHeight pixels at its bottom, the others'
// are the whole monitor; the double-click values are the defaults. Example:
//     1280x1024@60,1024x768+1280+0@75,1920x1080-1920+0:16
// False with a message that names the monitor and what is wrong.
bool ParseDisplayLayout(std::string_view text, DisplayLayout* layout, std::string* error);
// The text form of a layout's monitors (work areas, names and double-click values are not in it).
std::string FormatDisplayLayout(const DisplayLayout& layout);

// The smallest rectangle that holds every monitor: the virtual screen.
RECT VirtualScreen(const DisplayLayout& layout);

}  // namespace win
