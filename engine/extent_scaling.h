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
    std::uint16_t left_ = 0;
    std::uint16_t right_ = 0;
    std::uint16_t top_ = 0;
    std::uint16_t bottom_ = 0;
    std::uint32_t scale_x_ = 0;  // desktop units per raw unit, in 1/65536
    std::uint32_t scale_y_ = 0;
};

}  // namespace engine
