// Scaling of engine H/V to the touchscreen's extent on the virtual desktop.
#include "engine/extent_scaling.h"

#include "engine/engine_config.h"

namespace engine {
namespace {

// ((high - low) modulo 65536) * 65536 / 2047, truncated; 2098144 for the full extent.
std::uint32_t scale(std::uint16_t low, std::uint16_t high) {
    const std::uint32_t width = static_cast<std::uint16_t>(high - low);
    return width * 65536u / static_cast<std::uint32_t>(kCoordinateMax);
}

std::uint32_t scaled(std::int32_t value, std::uint32_t scale) {
    return (static_cast<std::uint32_t>(value) * scale + 32768u) >> 16;
}

}  // namespace

void ExtentScaling::configure(std::uint32_t left_right, std::uint32_t top_bottom) {
    left_ = extent_first(left_right);
    right_ = extent_second(left_right);
    top_ = extent_first(top_bottom);
    bottom_ = extent_second(top_bottom);
    scale_x_ = scale(left_, right_);
    scale_y_ = scale(top_, bottom_);
}

DesktopPoint ExtentScaling::apply(EnginePoint p) const {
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
