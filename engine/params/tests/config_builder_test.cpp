// Engine configurations built from parameter sets.
#include "engine/params/config_builder.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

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

TEST(ConfigBuilder, Usb2000FixesDoubleClickAndDropsPressTimes) {
    const EngineConfig c = BuildUsb2000EngineConfig(SampleSet());
    EXPECT_EQ(c.double_click_ticks, 100);
    EXPECT_EQ(c.double_click_area, 11);
    EXPECT_EQ(c.touchdown_press_ticks, 0);
    EXPECT_EQ(c.liftoff_press_ticks, 0);
    EXPECT_EQ(c.touch_mode, 4);
}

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

}  // namespace
}  // namespace engine
