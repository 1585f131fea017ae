// Coordinate pipeline: orientation, cursor offsets, edge push and scaling to the extent.
#include "engine/coordinate_pipeline.h"

#include <gtest/gtest.h>

#include "engine/cursor_offsets.h"
#include "engine/engine_config.h"
#include "engine/tests/named_case.h"

namespace engine {
namespace {

using testing::PrintTo;

// X is horizontal and the extent is 0..65535 on both axes, the widest possible.
EngineConfig full_extent() {
    EngineConfig c;
    c.x_is_horizontal = 1;
    c.extent_left_right = pack_extent(0, 65535);
    c.extent_top_bottom = pack_extent(0, 65535);
    return c;
}

TEST(ExtentScale, FullExtentScaleIsTruncated) {
    CoordinatePipeline p;
    p.apply(full_extent());
    // 65535 * 65536 / 2047 = 2098144.2
    EXPECT_EQ(p.scaling().horizontal_scale(), 2098144u);
    EXPECT_EQ(p.scaling().vertical_scale(), 2098144u);
}

struct ScaleCase {
    const char* name;
    std::uint16_t left, right, top, bottom;
    EnginePoint in;
    DesktopPoint out;
};

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

// Only the extent varies between cases. The axes and everything else come from full_extent().
TEST_P(Scaling, MapsToExtent) {
    const ScaleCase& c = GetParam();
    EngineConfig config = full_extent();
    config.extent_left_right = pack_extent(c.left, c.right);
    config.extent_top_bottom = pack_extent(c.top, c.bottom);
    CoordinatePipeline p;
    p.apply(config);
    EXPECT_EQ(p.to_desktop(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Extents, Scaling,
    ::testing::Values(
        ScaleCase{"FullOrigin", 0, 65535, 0, 65535, {0, 0}, {0, 65535}},
        ScaleCase{"FullTopRight", 0, 65535, 0, 65535, {2047, 2047}, {65535, 0}},
        // (1024 * 2098144 + 32768) >> 16 = 32784
        ScaleCase{"FullMiddle", 0, 65535, 0, 65535, {1024, 1024}, {32784, 65535 - 32784}},
        ScaleCase{"RightHalfLeftEdge", 32768, 65535, 0, 65535, {0, 0}, {32768, 65535}},
        ScaleCase{"RightHalfRightEdge", 32768, 65535, 0, 65535, {2047, 0}, {65535, 65535}},
        // Extent 0..2047: scale 65536, so X = H and Y = 2047 - V.
        ScaleCase{"UnitScale", 0, 2047, 0, 2047, {300, 500}, {300, 1547}},
        // H and V are cut to their low 11 bits first.
        ScaleCase{"MaskedToElevenBits", 0, 2047, 0, 2047, {2048 + 5, -1}, {5, 0}},
        // Left above Right: X = 1000 is not below Left but above Right, so it becomes Right.
        ScaleCase{"InvertedExtentClamps", 1000, 500, 0, 65535, {0, 0}, {500, 65535}}),
    [](const auto& p) { return std::string(p.param.name); });

struct OffsetCase {
    const char* name;
    std::int32_t offset;
    std::int32_t in;
    std::int32_t out;
};

class VerticalOffset : public ::testing::TestWithParam<OffsetCase> {};

// With offset 100, inputs up to 100 double and larger ones gain 100, up to 2047. With -100, inputs
// at or below 1947 lose 100, with a floor of 0, while 2000 maps to 1953. An offset of 2147483647
// still doubles 1000 to 2000.
TEST_P(VerticalOffset, LiftsCursor) {
    const OffsetCase& c = GetParam();
    EXPECT_EQ(CursorOffsets::offset_vertical(c.in, c.offset), c.out);
}

INSTANTIATE_TEST_SUITE_P(Offsets, VerticalOffset,
                         ::testing::Values(OffsetCase{"BelowOffsetDoubles", 100, 50, 100},
                                           OffsetCase{"AtOffsetDoubles", 100, 100, 200},
                                           OffsetCase{"AboveOffsetAdds", 100, 101, 201},
                                           OffsetCase{"ClampedAtTop", 100, 2000, 2047},
                                           OffsetCase{"NegativeNearTopStretches", -100, 2000, 1953},
                                           OffsetCase{"NegativeAtThreshold", -100, 1947, 1847},
                                           OffsetCase{"NegativeSubtracts", -100, 1000, 900},
                                           OffsetCase{"NegativeClampedAtBottom", -100, 50, 0},
                                           OffsetCase{"ZeroKeepsValue", 0, 700, 700},
                                           OffsetCase{"HugeOffsetDoubles", 2147483647, 1000, 2000}),
                         [](const auto& p) { return std::string(p.param.name); });

struct PushCase {
    const char* name;
    std::int32_t in;
    std::int32_t out;
};

class HorizontalPush : public ::testing::TestWithParam<PushCase> {};

// Only 1536..2047 and 0..511 move, and each moves away from the middle by about an eighth of its
// depth into its zone. For example, 1600 is 64 past 1536 and gains 8, and 256 is 256 below 512 and
// loses 32.
TEST_P(HorizontalPush, PushesOutwardNearEdges) {
    EXPECT_EQ(CursorOffsets::push_horizontal(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HorizontalPush,
    ::testing::Values(PushCase{"RightEdgeClamped", 2047, 2047}, PushCase{"RightZone", 1600, 1608},
                      PushCase{"RightZoneStart", 1536, 1536},
                      PushCase{"RightZoneEighth", 1543, 1544}, PushCase{"Middle", 1000, 1000},
                      PushCase{"LeftZoneEnd", 511, 511}, PushCase{"LeftZone", 256, 224},
                      PushCase{"LeftEdgeClamped", 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OutputStage, OffsetAndPushApplyOnlyWhenOn) {
    // Unit scale makes desktop X equal to H and desktop Y equal to 2047 - V. With both offsets on,
    // H 1600 is pushed to 1608 and V 101 gains 100, giving Y 2047 - 201.
    EngineConfig config = full_extent();
    config.extent_left_right = pack_extent(0, 2047);
    config.extent_top_bottom = pack_extent(0, 2047);
    config.vertical_cursor_offset = 100;
    config.horizontal_offset_on = 0;
    config.vertical_offset_on = 0;
    CoordinatePipeline p;
    p.apply(config);
    EXPECT_EQ(p.to_desktop({1600, 101}), (DesktopPoint{1600, 2047 - 101}));
    config.vertical_offset_on = 1;
    config.horizontal_offset_on = 1;
    p.apply(config);
    EXPECT_EQ(p.to_desktop({1600, 101}), (DesktopPoint{1608, 2047 - 201}));
}

struct OrientationCase {
    const char* name;
    bool x_is_horizontal, flip_x, flip_y;
    RawPoint in;
    EnginePoint out;
};

class Orienting : public ::testing::TestWithParam<OrientationCase> {};

// to_engine applies only the orientation step. The swap happens first and the flips act on the
// swapped axes.
TEST_P(Orienting, SwapsThenFlips) {
    const OrientationCase& c = GetParam();
    EngineConfig config = full_extent();
    config.x_is_horizontal = c.x_is_horizontal;
    config.flip_x = c.flip_x;
    config.flip_y = c.flip_y;
    CoordinatePipeline p;
    p.apply(config);
    EXPECT_EQ(p.to_engine(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, Orienting,
    ::testing::Values(OrientationCase{"Straight", true, false, false, {100, 300}, {100, 300}},
                      OrientationCase{"Swapped", false, false, false, {100, 300}, {300, 100}},
                      // The flips apply to the screen axes after the swap: H = 2047 - y.
                      OrientationCase{"SwappedFlipX", false, true, false, {100, 300}, {1747, 100}},
                      OrientationCase{"SwappedFlipY", false, false, true, {100, 300}, {300, 1947}},
                      OrientationCase{"FlipBoth", true, true, true, {0, 2047}, {2047, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PipelineAlignment, OnlyAlignEnableOneSwitchesItOn) {
    // The same x error of 10 is set on all four corners. With alignment on, H at the centre moves
    // from 1024 to 1014 and V is untouched. Setting align_enable to 0 and applying again restores
    // the raw point.
    EngineConfig config = full_extent();
    config.align = AlignmentErrors{.ul_x = 10, .ll_x = 10, .lr_x = 10, .ur_x = 10};
    CoordinatePipeline p;
    config.align_enable = 1;
    p.apply(config);
    EXPECT_EQ(p.to_engine({1024, 1024}), (EnginePoint{1014, 1024}));
    config.align_enable = 0;
    p.apply(config);
    EXPECT_EQ(p.to_engine({1024, 1024}), (EnginePoint{1024, 1024}));
}

}  // namespace
}  // namespace engine
