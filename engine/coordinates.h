// The coordinate spaces of one touch: raw controller units, engine H/V, and desktop units.
#pragma once

#include <cstdint>

namespace engine {

// Largest raw and engine coordinate: both are 11-bit values.
inline constexpr std::int32_t kCoordinateMax = 2047;

// Raw controller coordinates, 0 to 2047, X growing to the right and Y growing upwards.
struct RawPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const RawPoint&, const RawPoint&) = default;
};

// Engine coordinates after alignment and orientation: H across the screen, V growing upwards.
struct EnginePoint {
    std::int32_t h = 0;
    std::int32_t v = 0;
    friend bool operator==(const EnginePoint&, const EnginePoint&) = default;
};

// Absolute position on the virtual desktop, 0 to 65535 on each axis.
struct DesktopPoint {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

}  // namespace engine
