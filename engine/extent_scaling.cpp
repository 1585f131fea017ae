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

}  // namespace

void ExtentScaling::configure(std::uint32_t left_right, std::uint32_t top_bottom) {
    left_ = extent_first(left_right);
    right_ = extent_second(left_right);
    top_ = extent_first(top_bottom);
    bottom_ = extent_second(top_bottom);
    scale_x_ = scale(left_, right_);
    scale_y_ = scale(top_, bottom_);
}

}  // namespace engine
