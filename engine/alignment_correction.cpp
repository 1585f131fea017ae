// Five-point alignment correction in exact 32-bit integer arithmetic.
#include "engine/alignment_correction.h"

#include <algorithm>

#include "engine/wrap32.h"

namespace engine {
namespace {

using wrap32::add;
using wrap32::div;
using wrap32::mul;
using wrap32::sub;

constexpr std::int32_t kSpan = AlignmentCorrection::kTargetSpan;

// Error along one edge: ((a * p + b * q) * 256) / divisor.
std::optional<std::int32_t> edge_error(std::int32_t a, std::int32_t p, std::int32_t b,
                                       std::int32_t q, std::int32_t divisor) {
    // Interpolates one error component between an edge's two corners, weighted by the distances a
    // and b and scaled by 256. The result is empty when div gets a zero divisor.
    return div(mul(add(mul(a, p), mul(b, q)), 256), divisor);
}

// One axis of the correction from the fractions across (A) and up (F), in 1/256:
// (F * up_delta + ((A * F * twist) >> 8) + A * across_delta + base * 256) >> 8.
std::int32_t bilinear(std::int32_t across, std::int32_t up, std::int32_t up_delta,
                      std::int32_t twist, std::int32_t across_delta, std::int32_t base) {
    // At the lower-right target (A=256, F=0) this yields base + across_delta, the lower-right
    // error. At the upper-right target (A=F=256) the twist term turns it into ur exactly.
    std::int32_t sum = mul(up, up_delta);
    sum = add(sum, mul(mul(across, up), twist) >> 8);
    sum = add(sum, mul(across, across_delta));
    sum = add(sum, mul(base, 256));
    // In C++20 this is an arithmetic shift, so negative sums round toward negative infinity.
    return sum >> 8;
}

std::int32_t clamp_coordinate(std::int32_t value) {
    return std::clamp(value, std::int32_t{0}, kCoordinateMax);
}

}  // namespace

void AlignmentCorrection::configure(bool enabled, const AlignmentErrors& errors) {
    enabled_ = enabled;
    e_ = errors;
    // Each divisor is the measured distance between an edge's two targets. It is zero only if the
    // errors differ by -1843, the case that makes fractions() return nothing.
    left_divisor_ = add(sub(e_.ul_y, e_.ll_y), kSpan);
    bottom_divisor_ = add(sub(e_.lr_x, e_.ll_x), kSpan);
    right_divisor_ = add(sub(e_.ur_y, e_.lr_y), kSpan);
    top_divisor_ = add(sub(e_.ur_x, e_.ul_x), kSpan);
    // Zero when the corner errors form a parallelogram (ll + ur == lr + ul); the A*F term then
    // vanishes.
    twist_x_ = sub(sub(add(e_.ll_x, e_.ur_x), e_.lr_x), e_.ul_x);
    twist_y_ = sub(sub(add(e_.ur_y, e_.ll_y), e_.lr_y), e_.ul_y);
}

std::optional<AlignmentCorrection::Fractions> AlignmentCorrection::fractions(std::int32_t m,
                                                                             std::int32_t n) const {
    const auto left =
        edge_error(sub(add(e_.ul_y, kSpan), n), e_.ll_x, sub(n, e_.ll_y), e_.ul_x, left_divisor_);
    const auto bottom =
        edge_error(sub(m, e_.ll_x), e_.lr_y, sub(add(e_.lr_x, kSpan), m), e_.ll_y, bottom_divisor_);
    const auto right =
        edge_error(sub(n, e_.lr_y), e_.ur_x, sub(add(e_.ur_y, kSpan), n), e_.lr_x, right_divisor_);
    const auto top =
        edge_error(sub(add(e_.ur_x, kSpan), m), e_.ul_y, sub(m, e_.ul_x), e_.ur_y, top_divisor_);
    if (!left || !bottom || !right || !top) return std::nullopt;

    // With all errors zero, left and right are 0, so across = m*256/1843; m = 1843 (raw x 1945)
    // gives 256.
    const auto across = div(sub(mul(m, 256), *left), sub(kSpan, sub(*left, *right) >> 8));
    const auto up = div(sub(mul(n, 256), *bottom), sub(kSpan, sub(*bottom, *top) >> 8));
    if (!across || !up) return std::nullopt;
    return Fractions{*across, *up};
}

std::optional<RawPoint> AlignmentCorrection::correction(RawPoint raw) const {
    // m and n are measured from the lower-left target, so that target maps to 0 and the opposite
    // one to kSpan.
    const std::int32_t m = sub(raw.x, kTargetInset);
    const std::int32_t n = sub(raw.y, kTargetInset);
    const std::optional<Fractions> f = fractions(m, n);
    if (!f) return std::nullopt;
    const std::int32_t cx =
        bilinear(f->across, f->up, sub(e_.ul_x, e_.ll_x), twist_x_, sub(e_.lr_x, e_.ll_x), e_.ll_x);
    const std::int32_t cy =
        bilinear(f->across, f->up, sub(e_.ul_y, e_.ll_y), twist_y_, sub(e_.lr_y, e_.ll_y), e_.ll_y);
    return RawPoint{cx, cy};
}

RawPoint AlignmentCorrection::corrected(RawPoint raw) const {
    const std::optional<RawPoint> c = correction(raw);
    if (!c) return raw;
    // The correction is subtracted, then each axis is clamped to 0..2047.
    return RawPoint{clamp_coordinate(sub(raw.x, c->x)), clamp_coordinate(sub(raw.y, c->y))};
}

}  // namespace engine
