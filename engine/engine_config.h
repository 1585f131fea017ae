// The fixed-order block of 32 configuration values from which every pointer driver sets up a
// TouchEngine; drivers fill it field by field from the touchscreen's parameter set.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace engine {

// Measured errors at the alignment targets, in raw units. The centre pair is kept but takes no
// part in the correction.
struct AlignmentErrors {
    std::int32_t ul_x = 0;      // AlignUL_X
    std::int32_t ul_y = 0;      // AlignUL_Y
    std::int32_t ll_x = 0;      // AlignLL_X
    std::int32_t ll_y = 0;      // AlignLL_Y
    std::int32_t lr_x = 0;      // AlignLR_X
    std::int32_t lr_y = 0;      // AlignLR_Y
    std::int32_t ur_x = 0;      // AlignUR_X
    std::int32_t ur_y = 0;      // AlignUR_Y
    std::int32_t center_x = 0;  // AlignCenter_X
    std::int32_t center_y = 0;  // AlignCenter_Y
};

struct EngineConfig {
    std::int32_t touch_mode = 0;              // 0: TouchMode
    std::int32_t jitter_range = 0;            // 1: TouchRange, raw units
    std::int32_t vertical_offset_on = 0;      // 2: VerticalOffsetOn
    std::int32_t vertical_cursor_offset = 0;  // 3: VerticalCursorOffset, raw units
    std::int32_t horizontal_offset_on = 0;    // 4: HorizontalOffsetOn
    std::int32_t x_is_horizontal = 0;         // 5: Is_X_Horiz
    std::int32_t flip_x = 0;                  // 6: Flip_X
    std::int32_t flip_y = 0;                  // 7: Flip_Y
    std::int32_t kind_passes = 0;             // 8: PenLFinger
    std::uint32_t extent_left_right = 0;      // 9: Left in the low half, Right in the high half
    std::uint32_t extent_top_bottom = 0;      // 10: Top in the low half, Bottom in the high half
    std::int32_t click_at_touchdown = 0;      // 11: bit 0 of AudibleClick
    std::int32_t click_at_liftoff = 0;        // 12: bit 1 of AudibleClick
    std::uint32_t click_frequency_hz = 0;     // 13: AudibleFreq
    std::uint32_t click_duration_ms = 0;      // 14: AudibleDuration
    std::int32_t double_click_ticks = 0;      // 15: DoubleClickSpeed / 55
    std::int32_t double_click_area = 0;       // 16: DoubleClickHeight, raw units
    std::int32_t steady_ticks = 0;            // 17: SteadyTime
    std::int32_t liftoff_ticks = 0;           // 18: LiftOffTime
    std::int32_t align_enable = 0;            // 19: AlignEnable
    AlignmentErrors align;                    // 20-29: AlignUL_X ... AlignCenter_Y
    std::int32_t touchdown_press_ticks = 0;   // 30: TouchdownFlashTime
    std::int32_t liftoff_press_ticks = 0;     // 31: LiftoffFlashTime
};

inline constexpr std::size_t kEngineConfigValueCount = 32;
static_assert(sizeof(EngineConfig) == kEngineConfigValueCount * sizeof(std::uint32_t));
static_assert(offsetof(EngineConfig, kind_passes) == 8 * 4);
static_assert(offsetof(EngineConfig, extent_left_right) == 9 * 4);
static_assert(offsetof(EngineConfig, click_frequency_hz) == 13 * 4);
static_assert(offsetof(EngineConfig, align_enable) == 19 * 4);
static_assert(offsetof(EngineConfig, align) == 20 * 4);
static_assert(offsetof(EngineConfig, touchdown_press_ticks) == 30 * 4);
static_assert(offsetof(EngineConfig, liftoff_press_ticks) == 31 * 4);

// An extent value holds two 16-bit halves: Left (or Top) first, in the low half.
constexpr std::uint32_t pack_extent(std::uint16_t first, std::uint16_t second) {
    return static_cast<std::uint32_t>(first) | (static_cast<std::uint32_t>(second) << 16);
}
constexpr std::uint16_t extent_first(std::uint32_t packed) {
    return static_cast<std::uint16_t>(packed & 0xFFFFu);
}
constexpr std::uint16_t extent_second(std::uint32_t packed) {
    return static_cast<std::uint16_t>(packed >> 16);
}

// The configuration as the raw block of 32 values, in their fixed order.
using EngineConfigValues = std::array<std::uint32_t, kEngineConfigValueCount>;

inline EngineConfigValues to_values(const EngineConfig& config) {
    return std::bit_cast<EngineConfigValues>(config);
}
inline EngineConfig from_values(const EngineConfigValues& values) {
    return std::bit_cast<EngineConfig>(values);
}

}  // namespace engine
