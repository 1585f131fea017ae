// Alignment correction: hand-computed corrections, uniform shifts, zero divisors and
// arithmetic that wraps instead of faulting.
#include "engine/alignment_correction.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/tests/named_case.h"
#include "engine/wrap32.h"

namespace engine {
namespace {

using testing::PrintTo;

// One parameterised case. name becomes the test name through the lambda at the end of the
// instantiation, errors configure the correction, and in must map to out.
struct AlignCase {
    const char* name;
    AlignmentErrors errors;
    RawPoint in;
    RawPoint out;
};

class Alignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(Alignment, CorrectsPoint) {
    const AlignCase& c = GetParam();
    AlignmentCorrection a;
    // true switches the correction on. The errors are the stored per-corner values.
    a.configure(true, c.errors);
    EXPECT_EQ(a.apply(c.in), c.out);
}

// All-zero errors: every point, from the origin to the 2047 corner, must come out unchanged.
constexpr AlignmentErrors kNone{};
// Every X error 10, every Y error 0: cX = (10 * 256) >> 8 = 10 wherever the point is.
constexpr AlignmentErrors kXTen{.ul_x = 10, .ll_x = 10, .lr_x = 10, .ur_x = 10};
// Every Y error 5 gives a uniform downward shift of 5, for example (300, 100) to (300, 95).
constexpr AlignmentErrors kYFive{.ul_y = 5, .ll_y = 5, .lr_y = 5, .ur_y = 5};
// A single lower-left X error has its full effect at the lower-left target and a smaller one at
// the centre: 16 there, 4 here, as traced below.
constexpr AlignmentErrors kLowerLeftX16{.ll_x = 16};
constexpr AlignmentErrors kLowerLeftXMinus16{.ll_x = -16};

// Outputs stay in 0..2047. With kXTen, x = 5 would move to -5 and is clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Points, Alignment,
    ::testing::Values(
        AlignCase{"ZeroErrorsOrigin", kNone, {0, 0}, {0, 0}},
        AlignCase{"ZeroErrorsTarget", kNone, {102, 102}, {102, 102}},
        AlignCase{"ZeroErrorsCentre", kNone, {1024, 1024}, {1024, 1024}},
        AlignCase{"ZeroErrorsCorner", kNone, {2047, 2047}, {2047, 2047}},
        AlignCase{"XTenMovesLeftAtCentre", kXTen, {1024, 1024}, {1014, 1024}},
        AlignCase{"XTenMovesLeftAtCorner", kXTen, {2047, 0}, {2037, 0}},
        AlignCase{"XTenClampsAtZero", kXTen, {5, 700}, {0, 700}},
        AlignCase{"YFiveMovesDown", kYFive, {300, 100}, {300, 95}},
        // At the lower-left target (m = n = 0): eL = 1843 * 16 * 256 / 1843 = 4096,
        // A = -4096 / (1843 - 16) = -2, F = 0, cX = (-2 * -16 + 16 * 256) >> 8 = 16.
        AlignCase{"LowerLeftErrorAtItsTarget", kLowerLeftX16, {102, 102}, {86, 102}},
        // At the centre (m = n = 922): eL = 921 * 16 * 256 / 1843 = 2046, A = 233986 / 1836
        // = 127, F = 236032 / 1843 = 128, cX = (-2048 + 1016 - 2032 + 4096) >> 8 = 4.
        AlignCase{"LowerLeftErrorAtCentre", kLowerLeftX16, {1024, 1024}, {1020, 1024}},
        // eL = -2046, (-2046) >> 8 = -8 (arithmetic shift), A = 238078 / 1851 = 128,
        // cX = (2048 - 1024 + 2048 - 4096) >> 8 = -4.
        AlignCase{"NegativeLowerLeftErrorAtCentre", kLowerLeftXMinus16, {1024, 1024}, {1028, 1024}},
        // ULY - LLY + 1843 = 0: the left-edge divisor is zero, the point stays.
        AlignCase{
            "EdgeDivisorZero", AlignmentErrors{.ul_y = -1000, .ll_y = 843}, {500, 500}, {500, 500}},
        // ULX 1747 at (500, 2047): eL = 1945 * 1747 * 256 / 1843 = 471983, and
        // 1843 - (471983 >> 8) = 0: this report's divisor is zero, the point stays.
        AlignCase{"ReportDivisorZero", AlignmentErrors{.ul_x = 1747}, {500, 2047}, {500, 2047}}),
    [](const auto& p) { return std::string(p.param.name); });

// With the switch off, the configured errors have no effect: even a 10-unit X error leaves the
// centre point as it is.
TEST(AlignmentSwitch, OffLeavesPointsAlone) {
    AlignmentCorrection a;
    a.configure(false, kXTen);
    EXPECT_EQ(a.apply({1024, 1024}), (RawPoint{1024, 1024}));
}

// Only the corner errors take part. Large centre errors still give the input point back.
TEST(AlignmentSwitch, CentreErrorsTakeNoPart) {
    AlignmentCorrection a;
    a.configure(true, AlignmentErrors{.center_x = 500, .center_y = -500});
    EXPECT_EQ(a.apply({700, 900}), (RawPoint{700, 900}));
}

// Errors at the int32 limits must only wrap, never trap, and the corrected point must still stay
// inside 0..2047.
TEST(AlignmentExtremes, StoredErrorsAtTheLimitsNeverFault) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const AlignmentErrors extremes[] = {
        {kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin, 0, 0},
        {kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, 0, 0},
        {2048, -2048, -2048, 2048, 2048, 2048, -2048, -2048, 0, 0},
        {-1, 1842, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // A fresh correction for each error set, so no state carries from one set to the next.
    for (const AlignmentErrors& e : extremes) {
        AlignmentCorrection a;
        a.configure(true, e);
        // The origin, the far corner and (102, 1945), which is 102 in from two edges.
        for (const RawPoint p : {RawPoint{0, 0}, RawPoint{2047, 2047}, RawPoint{102, 1945}}) {
            const RawPoint out = a.apply(p);
            EXPECT_GE(out.x, 0);
            EXPECT_LE(out.x, 2047);
            EXPECT_GE(out.y, 0);
            EXPECT_LE(out.y, 2047);
        }
    }
}

// wrap32 gives two's-complement results where plain int32 arithmetic would overflow.
TEST(Wrap32, WrapsLikeTheMachine) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(wrap32::add(kMax, 1), kMin);
    EXPECT_EQ(wrap32::sub(kMin, 1), kMax);
    // 65536 * 32768 = 2^31, one past the maximum, so it wraps to the minimum.
    EXPECT_EQ(wrap32::mul(65536, 32768), kMin);
    // The one overflowing quotient, kMin / -1, also wraps to kMin.
    EXPECT_EQ(wrap32::div(kMin, -1), kMin);
    EXPECT_EQ(wrap32::div(-7, 2), -3) << "truncates towards zero";
    // Division by zero gives an empty result instead of a value.
    EXPECT_FALSE(wrap32::div(5, 0).has_value());
}

}  // namespace
}  // namespace engine
