// Builds the engine configuration that each driver applies from its parameter set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_config.h"
#include "engine/params/parameter_set.h"

namespace engine {

inline constexpr std::int32_t kEngineTickMs = 55;

// The NT and Windows 9x serial drivers.
EngineConfig BuildSerialEngineConfig(const ParameterSet& set);

// The Windows 2000 USB driver: the double-click time is fixed at 100 ticks and the area at 11
// raw units, and the press times of touch modes 4 and 5 are 0.
EngineConfig BuildUsb2000EngineConfig(const ParameterSet& set);

// The 36-value configuration of the Windows 98 USB driver: full 32-bit extents, the pixel
// extent, and no press times.
struct Usb98EngineConfig {
    std::int32_t touch_mode;
    std::int32_t jitter_range;
    std::int32_t vertical_offset_on;
    std::int32_t vertical_cursor_offset;
    std::int32_t horizontal_offset_on;
    std::int32_t x_is_horizontal;
    std::int32_t flip_x;
    std::int32_t flip_y;
    std::int32_t kind_passes;
    std::int32_t left, right, top, bottom;
    std::int32_t left_pixel, right_pixel, top_pixel, bottom_pixel;
    std::int32_t click_at_touchdown;
    std::int32_t click_at_liftoff;
    std::int32_t click_frequency_hz;
    std::int32_t click_duration_ms;
    std::int32_t double_click_ticks;
    std::int32_t double_click_area;
    std::int32_t steady_ticks;
    std::int32_t liftoff_ticks;
    std::int32_t align_enable;
    AlignmentErrors align;
};
inline constexpr std::size_t kUsb98EngineConfigValueCount = 36;
static_assert(sizeof(Usb98EngineConfig) == kUsb98EngineConfigValueCount * sizeof(std::int32_t));

Usb98EngineConfig BuildUsb98EngineConfig(const ParameterSet& set);

}  // namespace engine
