// Five-point alignment correction of raw coordinates: bilinear interpolation between the errors
// measured at the four corner targets, in exact 32-bit integer arithmetic.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/coordinates.h"
#include "engine/engine_config.h"

namespace engine {

class AlignmentCorrection {
  public:
    // The corner targets sit this far in from the lower-left corner, and opposite targets are
    // kTargetSpan apart (the upper-right target at 1945).
    static constexpr std::int32_t kTargetInset = 102;
    static constexpr std::int32_t kTargetSpan = 1843;

    void configure(bool enabled, const AlignmentErrors& errors);
    bool enabled() const { return enabled_; }

    // The corrected point, clamped to 0..2047. A point whose correction would divide by zero
    // (possible only with extreme stored errors) is left as it is.
    RawPoint apply(RawPoint raw) const { return enabled_ ? corrected(raw) : raw; }
    // The correction (cX, cY) subtracted from a point, or nothing when a divisor is zero.
    std::optional<RawPoint> correction(RawPoint raw) const;

  private:
    RawPoint corrected(RawPoint raw) const;

    struct Fractions {
        std::int32_t across;  // A, in 1/256
        std::int32_t up;      // F, in 1/256
    };
    std::optional<Fractions> fractions(std::int32_t m, std::int32_t n) const;

    bool enabled_ = false;
    AlignmentErrors e_;
    // Divisors of the four edge interpolations; they depend only on the errors.
    std::int32_t left_divisor_ = 0;
    std::int32_t bottom_divisor_ = 0;
    std::int32_t right_divisor_ = 0;
    std::int32_t top_divisor_ = 0;
    // Twist terms of the bilinear correction.
    std::int32_t twist_x_ = 0;
    std::int32_t twist_y_ = 0;
};

}  // namespace engine
