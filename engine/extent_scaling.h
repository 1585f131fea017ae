// Scaling of engine H/V to the touchscreen's extent on the virtual desktop (0 to 65535), with V
// inverted so that raw V = 0 lands on the extent's bottom.
#pragma once

#include <cstdint>

#include "engine/coordinates.h"

namespace engine {

class ExtentScaling {
  public:
    // Extent values hold Left/Top in the low half and Right/Bottom in the high half.
    void configure(std::uint32_t left_right, std::uint32_t top_bottom);

    // H and V must be within 0..2047.
    DesktopPoint apply(EnginePoint p) const;

    std::uint32_t horizontal_scale() const { return scale_x_; }
    std::uint32_t vertical_scale() const { return scale_y_; }

  private:
    // H or V in desktop units, rounded: (value * scale + 32768) >> 16, in unsigned 32 bits.
    static std::uint32_t scaled(std::int32_t value, std::uint32_t scale) {
        return (static_cast<std::uint32_t>(value) * scale + 32768u) >> 16;
    }

    std::uint16_t left_ = 0;
    std::uint16_t right_ = 0;
    std::uint16_t top_ = 0;
    std::uint16_t bottom_ = 0;
    std::uint32_t scale_x_ = 0;  // desktop units per raw unit, in 1/65536
    std::uint32_t scale_y_ = 0;
};

inline DesktopPoint ExtentScaling::apply(EnginePoint p) const {
    auto x = static_cast<std::uint16_t>(left_ + scaled(p.h, scale_x_));
    if (x < left_) {
        x = left_;
    } else if (x > right_) {
        x = right_;
    }
    auto y = static_cast<std::uint16_t>(bottom_ - scaled(p.v, scale_y_));
    if (y < top_) {
        y = top_;
    } else if (y > bottom_) {
        y = bottom_;
    }
    return DesktopPoint{x, y};
}

}  // namespace engine
