// Engine configurations built from parameter sets.
#include "engine/params/config_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace engine {
namespace {

// The values are chosen so that packing and conversion show up. Left and Right go into one word,
// Top and Bottom into another, and 660 ms becomes 12 ticks of 55 ms. SteadyTime is left at its
// default of 4.
ParameterSet SampleSet() {
    ParameterSet s;
    s.instance.left = 32768;
    s.instance.right = 65535;
    s.instance.top = 100;
    s.instance.bottom = 60000;
    s.instance.touch_range = 6;
    s.instance.liftoff_time = 3;
    s.instance.is_x_horiz = 0;
    s.instance.flip_y = 1;
    s.user.touch_mode = 4;
    s.user.audible_click = 2;  // lift-off only
    s.user.audible_freq = 880;
    s.user.audible_duration = 120;
    s.user.touchdown_flash_time = 7;
    s.user.liftoff_flash_time = 8;
    s.user.pen_l_finger = 1;
    s.mouse.double_click_speed_ms = 660;
    s.mouse.double_click_height = 9;
    s.video_mode.align_enable = 1;
    s.video_mode.align.ul_x = -5;
    s.video_mode.align.center_y = 3;
    return s;
}

// to_values flattens the config in field order. Each extent pair is packed with the first edge in
// the low half: Left 0x8000 and Right 0xFFFF give 0xFFFF8000. AudibleClick 2 shows up as 0 for the
// touchdown click and 1 for the lift-off click.
TEST(ConfigBuilder, SerialDriversTakeEveryValueInItsPlace) {
    const EngineConfigValues v = to_values(BuildSerialEngineConfig(SampleSet()));
    const EngineConfigValues expected = {4,
                                         6,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         1,
                                         1,
                                         0xFFFF8000u,  // Left 32768 low, Right 65535 high
                                         0xEA600064u,  // Top 100 low, Bottom 60000 high
                                         0,
                                         1,
                                         880,
                                         120,
                                         12,  // 660 ms / 55
                                         9,
                                         4,
                                         3,
                                         1,
                                         static_cast<std::uint32_t>(-5),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         3,
                                         7,
                                         8};
    EXPECT_EQ(v, expected);
}

// The Usb2000 builder ignores the mouse settings: it gives 100 ticks and an area of 11 whatever
// the speed (660) and height (9). Its press ticks are 0 even though the flash times are 7 and 8.
TEST(ConfigBuilder, Usb2000FixesDoubleClickAndDropsPressTimes) {
    const EngineConfig c = BuildUsb2000EngineConfig(SampleSet());
    EXPECT_EQ(c.double_click_ticks, 100);
    EXPECT_EQ(c.double_click_area, 11);
    EXPECT_EQ(c.touchdown_press_ticks, 0);
    EXPECT_EQ(c.liftoff_press_ticks, 0);
    EXPECT_EQ(c.touch_mode, 4);
}

// Usb98 keeps Left and Right as separate full values rather than packing them. Its left pixel edge
// keeps the default 0, next to the new right and bottom edges.
TEST(ConfigBuilder, Usb98HasFullExtentsAndPixels) {
    ParameterSet s = SampleSet();
    s.instance.right_pixel = 1279;
    s.instance.bottom_pixel = 1023;
    const Usb98EngineConfig c = BuildUsb98EngineConfig(s);
    EXPECT_EQ(c.left, 32768);
    EXPECT_EQ(c.right, 65535);
    EXPECT_EQ(c.left_pixel, 0);
    EXPECT_EQ(c.right_pixel, 1279);
    EXPECT_EQ(c.bottom_pixel, 1023);
    EXPECT_EQ(c.double_click_ticks, 12);
    EXPECT_EQ(c.click_at_liftoff, 1);
    EXPECT_EQ(c.click_at_touchdown, 0);
    EXPECT_EQ(c.align.ul_x, -5);
}

// Every value the builders take, each distinct from the others (flags included: the builders
// copy them unchecked), so a value put into another's place shows.
ParameterSet DistinctSet() {
    ParameterSet s;
    s.instance.left = 1000;     // 0x03E8
    s.instance.right = 64000;   // 0xFA00
    s.instance.top = 2000;      // 0x07D0
    s.instance.bottom = 63000;  // 0xF618
    s.instance.touch_range = 6;
    s.instance.liftoff_time = 3;
    s.instance.is_x_horiz = 31;
    s.instance.flip_x = 32;
    s.instance.flip_y = 33;
    s.instance.left_pixel = -5;
    s.instance.right_pixel = 1279;
    s.instance.top_pixel = 7;
    s.instance.bottom_pixel = 1023;
    s.user.touch_mode = 4;
    s.user.vertical_offset_on = 34;
    s.user.vertical_cursor_offset = 12;
    s.user.horizontal_offset_on = 36;
    s.user.pen_l_finger = 37;
    s.user.audible_click = 2;  // lift-off only
    s.user.audible_freq = 880;
    s.user.audible_duration = 120;
    s.user.steady_time = 13;
    s.user.touchdown_flash_time = 14;
    s.user.liftoff_flash_time = 15;
    // 700 / 55 is about 12.7, and the expected 12 shows that the tick count is truncated, not
    // rounded.
    s.mouse.double_click_speed_ms = 700;  // 12 ticks of 55 ms and 40 ms over
    s.mouse.double_click_height = 9;
    s.mouse.double_click_width = 17;  // read, never used
    s.video_mode.align_enable = 1;
    // The signs alternate, so a swapped x and y or a lost sign changes the result.
    s.video_mode.align = {21, -22, 23, -24, 25, -26, 27, -28, 29, -30};
    return s;
}

// bit_cast requires EngineConfig to be trivially copyable and exactly kEngineConfigValueCount
// 32-bit values in size, so a change of layout size stops this test from compiling. Signed
// elements let negative alignment values be written directly.
TEST(ConfigBuilder, EveryValueInItsPlaceForEachDriver) {
    using Values = std::array<std::int32_t, kEngineConfigValueCount>;
    struct Case {
        const char* name;
        EngineConfig (*build)(const ParameterSet&);
        Values expected;
    };
    // clang-format off
    const Case cases[] = {
        {"serial", BuildSerialEngineConfig,
         {4, 6, 34, 12, 36, 31, 32, 33, 37,               // mode, jitter, offsets, axes, kind
          static_cast<std::int32_t>(0xFA0003E8u),         // Left 1000 low, Right 64000 high
          static_cast<std::int32_t>(0xF61807D0u),         // Top 2000 low, Bottom 63000 high
          0, 1, 880, 120,                                 // clicks
          12, 9,                                          // 700 ms / 55, the height
          13, 3,                                          // steady time, lift-off time
          1, 21, -22, 23, -24, 25, -26, 27, -28, 29, -30, // alignment
          14, 15}},                                       // press times
        {"usb2000", BuildUsb2000EngineConfig,
         {4, 6, 34, 12, 36, 31, 32, 33, 37,
          static_cast<std::int32_t>(0xFA0003E8u),
          static_cast<std::int32_t>(0xF61807D0u),
          0, 1, 880, 120,
          100, 11,                                        // fixed double-click time and area
          13, 3,
          1, 21, -22, 23, -24, 25, -26, 27, -28, 29, -30,
          0, 0}},                                         // no press times
    };
    // clang-format on
    for (const Case& c : cases) {
        // SCOPED_TRACE labels each failure with the builder being tested.
        SCOPED_TRACE(c.name);
        // The width 17 appears in neither expected list, which confirms that the builders never
        // take it.
        EXPECT_EQ(std::bit_cast<Values>(c.build(DistinctSet())), c.expected);
    }
}

// Counting the groups gives 9 + 4 + 4 + 4 + 2 + 2 + 11 = 36 values. The pixel extent follows the
// four full extents, and the list ends with the alignment values, with no press times after them.
TEST(ConfigBuilder, Usb98TakesEachOfItsThirtySixValuesInItsPlace) {
    using Values = std::array<std::int32_t, kUsb98EngineConfigValueCount>;
    const Values expected = {
        4,    6,     34,   12,    36,  31, 32,  33, 37,  // mode, jitter, offsets, axes, kind
        1000, 64000, 2000, 63000,                        // Left, Right, Top, Bottom
        -5,   1279,  7,    1023,                         // pixel extent
        0,    1,     880,  120,                          // clicks
        12,   9,                                         // double-click ticks and area (height)
        13,   3,                                         // steady time, lift-off time
        1,    21,    -22,  23,    -24, 25, -26, 27, -28, 29, -30,
    };
    EXPECT_EQ(std::bit_cast<Values>(BuildUsb98EngineConfig(DistinctSet())), expected);
}

}  // namespace
}  // namespace engine
