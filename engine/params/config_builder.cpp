// Engine configurations from parameter sets.
#include "engine/params/config_builder.h"

namespace engine {
namespace {

// Reinterprets the stored unsigned value as the engine's signed 32-bit value, so a parameter above
// 0x7FFFFFFF arrives negative; 0xFFFFFFFF, for example, becomes -1.
std::int32_t AsInt(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

// The values every variant takes the same way.
EngineConfig CommonConfig(const ParameterSet& set) {
    // Fills every field except the double-click and press-time fields, which stay 0 here for each
    // builder to set its own way.
    const InstanceValues& i = set.instance;
    const UserValues& u = set.user;
    EngineConfig c;
    c.touch_mode = AsInt(u.touch_mode);
    c.jitter_range = AsInt(i.touch_range);
    c.vertical_offset_on = AsInt(u.vertical_offset_on);
    c.vertical_cursor_offset = AsInt(u.vertical_cursor_offset);
    c.horizontal_offset_on = AsInt(u.horizontal_offset_on);
    c.x_is_horizontal = AsInt(i.is_x_horiz);
    c.flip_x = AsInt(i.flip_x);
    c.flip_y = AsInt(i.flip_y);
    c.kind_passes = AsInt(u.pen_l_finger);
    // Each edge is cut to 16 bits before packing. Left 0 and Right 65535 give 0xFFFF0000, while an
    // edge of 65536 would pack as 0.
    c.extent_left_right =
        pack_extent(static_cast<std::uint16_t>(i.left), static_cast<std::uint16_t>(i.right));
    c.extent_top_bottom =
        pack_extent(static_cast<std::uint16_t>(i.top), static_cast<std::uint16_t>(i.bottom));
    // AudibleClick is a two-bit mask: 1 clicks at touch-down only, 2 at lift-off only, 3 at both.
    c.click_at_touchdown = AsInt(u.audible_click & 1);
    c.click_at_liftoff = AsInt((u.audible_click >> 1) & 1);
    c.click_frequency_hz = u.audible_freq;
    c.click_duration_ms = u.audible_duration;
    c.steady_ticks = AsInt(u.steady_time);
    c.liftoff_ticks = AsInt(i.liftoff_time);
    c.align_enable = AsInt(set.video_mode.align_enable);
    c.align = set.video_mode.align;
    return c;
}

}  // namespace

// Only the serial builder takes the double-click values from the mouse settings and the press
// times from the user's flash times.
EngineConfig BuildSerialEngineConfig(const ParameterSet& set) {
    EngineConfig c = CommonConfig(set);
    // Milliseconds become whole 55 ms ticks, truncated: 500 ms gives 9 ticks and anything under 55
    // ms gives 0.
    c.double_click_ticks = AsInt(set.mouse.double_click_speed_ms) / kEngineTickMs;
    c.double_click_area = AsInt(set.mouse.double_click_height);
    c.touchdown_press_ticks = AsInt(set.user.touchdown_flash_time);
    c.liftoff_press_ticks = AsInt(set.user.liftoff_flash_time);
    return c;
}

EngineConfig BuildUsb2000EngineConfig(const ParameterSet& set) {
    EngineConfig c = CommonConfig(set);
    c.double_click_ticks = 100;
    c.double_click_area = 11;
    c.touchdown_press_ticks = 0;
    c.liftoff_press_ticks = 0;
    return c;
}

// Starts from the common values but takes the four extent edges straight from the instance values,
// so they keep all 32 bits instead of the 16-bit halves packed above.
Usb98EngineConfig BuildUsb98EngineConfig(const ParameterSet& set) {
    const EngineConfig c = CommonConfig(set);
    const InstanceValues& i = set.instance;
    Usb98EngineConfig u{};
    u.touch_mode = c.touch_mode;
    u.jitter_range = c.jitter_range;
    u.vertical_offset_on = c.vertical_offset_on;
    u.vertical_cursor_offset = c.vertical_cursor_offset;
    u.horizontal_offset_on = c.horizontal_offset_on;
    u.x_is_horizontal = c.x_is_horizontal;
    u.flip_x = c.flip_x;
    u.flip_y = c.flip_y;
    u.kind_passes = c.kind_passes;
    u.left = AsInt(i.left);
    u.right = AsInt(i.right);
    u.top = AsInt(i.top);
    u.bottom = AsInt(i.bottom);
    u.left_pixel = i.left_pixel;
    u.right_pixel = i.right_pixel;
    u.top_pixel = i.top_pixel;
    u.bottom_pixel = i.bottom_pixel;
    u.click_at_touchdown = c.click_at_touchdown;
    u.click_at_liftoff = c.click_at_liftoff;
    u.click_frequency_hz = AsInt(c.click_frequency_hz);
    u.click_duration_ms = AsInt(c.click_duration_ms);
    // Recomputed here because CommonConfig leaves the double-click fields at 0; the formula
    // matches the serial builder.
    u.double_click_ticks = AsInt(set.mouse.double_click_speed_ms) / kEngineTickMs;
    u.double_click_area = AsInt(set.mouse.double_click_height);
    u.steady_ticks = c.steady_ticks;
    u.liftoff_ticks = c.liftoff_ticks;
    u.align_enable = c.align_enable;
    u.align = c.align;
    return u;
}

}  // namespace engine
