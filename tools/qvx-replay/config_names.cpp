// The configuration values a replay trace may set, by their registry value names.
#include "tools/qvx-replay/config_names.h"

#include <array>
#include <cctype>

namespace replay {
namespace {

using engine::EngineConfig;

// Values are used as given: a 32-bit value keeps its low 32 bits, an extent half its low 16.
std::int32_t Low32(std::int64_t value) {
    // Going through uint32_t keeps the low 32 bits before the signed conversion, so 0x1FFFFFFFF
    // becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}
std::uint16_t Low16(std::int64_t value) {
    // Only the low 16 bits survive: 70000 becomes 4464.
    return static_cast<std::uint16_t>(value);
}

// The other half is read back from packed and kept, so Left and Right, or Top and Bottom, can be
// set in any order or alone without clearing each other.
void SetFirstHalf(std::uint32_t& packed, std::int64_t value) {
    packed = engine::pack_extent(Low16(value), engine::extent_second(packed));
}
void SetSecondHalf(std::uint32_t& packed, std::int64_t value) {
    packed = engine::pack_extent(engine::extent_first(packed), Low16(value));
}

// The engine counts the double-click time in 55 ms ticks.
constexpr std::int64_t kTickMs = 55;

// Lookup runs top to bottom and the first match wins, so each name must appear once; the array
// size must equal the number of entries. Several registry names set fields with other names, such
// as TouchRange setting jitter_range. The lambdas capture nothing, so they convert to the plain
// function pointer in ConfigField.
constexpr std::array<ConfigField, 33> kFields{{
    {"TouchMode", [](EngineConfig& c, std::int64_t v) { c.touch_mode = Low32(v); }},
    {"TouchRange", [](EngineConfig& c, std::int64_t v) { c.jitter_range = Low32(v); }},
    {"VerticalOffsetOn", [](EngineConfig& c, std::int64_t v) { c.vertical_offset_on = Low32(v); }},
    {"VerticalCursorOffset",
     [](EngineConfig& c, std::int64_t v) { c.vertical_cursor_offset = Low32(v); }},
    {"HorizontalOffsetOn",
     [](EngineConfig& c, std::int64_t v) { c.horizontal_offset_on = Low32(v); }},
    {"Is_X_Horiz", [](EngineConfig& c, std::int64_t v) { c.x_is_horizontal = Low32(v); }},
    {"Flip_X", [](EngineConfig& c, std::int64_t v) { c.flip_x = Low32(v); }},
    {"Flip_Y", [](EngineConfig& c, std::int64_t v) { c.flip_y = Low32(v); }},
    {"PenLFinger", [](EngineConfig& c, std::int64_t v) { c.kind_passes = Low32(v); }},
    {"Left", [](EngineConfig& c, std::int64_t v) { SetFirstHalf(c.extent_left_right, v); }},
    {"Right", [](EngineConfig& c, std::int64_t v) { SetSecondHalf(c.extent_left_right, v); }},
    {"Top", [](EngineConfig& c, std::int64_t v) { SetFirstHalf(c.extent_top_bottom, v); }},
    {"Bottom", [](EngineConfig& c, std::int64_t v) { SetSecondHalf(c.extent_top_bottom, v); }},
    {"AudibleClick",
     [](EngineConfig& c, std::int64_t v) {
         // Bit 0 turns on the click at touchdown and bit 1 the click at liftoff: 3 sets both, and
         // 2 sets only the liftoff click.
         c.click_at_touchdown = Low32(v) & 1;
         c.click_at_liftoff = (Low32(v) >> 1) & 1;
     }},
    {"AudibleFreq",
     [](EngineConfig& c, std::int64_t v) { c.click_frequency_hz = static_cast<std::uint32_t>(v); }},
    {"AudibleDuration",
     [](EngineConfig& c, std::int64_t v) { c.click_duration_ms = static_cast<std::uint32_t>(v); }},
    {"DoubleClickSpeed",
     [](EngineConfig& c, std::int64_t v) { c.double_click_ticks = Low32(v / kTickMs); }},
    {"DoubleClickHeight", [](EngineConfig& c, std::int64_t v) { c.double_click_area = Low32(v); }},
    {"SteadyTime", [](EngineConfig& c, std::int64_t v) { c.steady_ticks = Low32(v); }},
    {"LiftOffTime", [](EngineConfig& c, std::int64_t v) { c.liftoff_ticks = Low32(v); }},
    {"AlignEnable", [](EngineConfig& c, std::int64_t v) { c.align_enable = Low32(v); }},
    {"AlignUL_X", [](EngineConfig& c, std::int64_t v) { c.align.ul_x = Low32(v); }},
    {"AlignUL_Y", [](EngineConfig& c, std::int64_t v) { c.align.ul_y = Low32(v); }},
    {"AlignLL_X", [](EngineConfig& c, std::int64_t v) { c.align.ll_x = Low32(v); }},
    {"AlignLL_Y", [](EngineConfig& c, std::int64_t v) { c.align.ll_y = Low32(v); }},
    {"AlignLR_X", [](EngineConfig& c, std::int64_t v) { c.align.lr_x = Low32(v); }},
    {"AlignLR_Y", [](EngineConfig& c, std::int64_t v) { c.align.lr_y = Low32(v); }},
    {"AlignUR_X", [](EngineConfig& c, std::int64_t v) { c.align.ur_x = Low32(v); }},
    {"AlignUR_Y", [](EngineConfig& c, std::int64_t v) { c.align.ur_y = Low32(v); }},
    {"AlignCenter_X", [](EngineConfig& c, std::int64_t v) { c.align.center_x = Low32(v); }},
    {"AlignCenter_Y", [](EngineConfig& c, std::int64_t v) { c.align.center_y = Low32(v); }},
    {"TouchdownFlashTime",
     [](EngineConfig& c, std::int64_t v) { c.touchdown_press_ticks = Low32(v); }},
    {"LiftoffFlashTime", [](EngineConfig& c, std::int64_t v) { c.liftoff_press_ticks = Low32(v); }},
}};

// The lengths are compared first. The cast to unsigned char keeps negative char values out of
// std::tolower, where they would be undefined behaviour.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The returned pointer points into the static table, so it stays valid for the whole program.
const ConfigField* FindConfigField(std::string_view name) {
    for (const ConfigField& field : kFields) {
        if (SameName(field.name, name)) return &field;
    }
    return nullptr;
}

// This covers only the listed fields; the others keep whatever EngineConfig itself gives them. The
// extents span the full 16-bit range, 0 to 65535, and 500 / 55 gives 9 double-click ticks.
EngineConfig DefaultReplayConfig() {
    EngineConfig c;
    c.touch_mode = 1;
    c.jitter_range = 4;
    c.x_is_horizontal = 1;
    c.extent_left_right = engine::pack_extent(0, 65535);
    c.extent_top_bottom = engine::pack_extent(0, 65535);
    c.click_at_touchdown = 1;  // AudibleClick 1
    c.click_frequency_hz = 1500;
    c.click_duration_ms = 200;
    c.double_click_ticks = 500 / kTickMs;
    c.double_click_area = 4;
    c.steady_ticks = 4;
    c.liftoff_ticks = 2;
    c.touchdown_press_ticks = 2;
    c.liftoff_press_ticks = 2;
    return c;
}

}  // namespace replay
