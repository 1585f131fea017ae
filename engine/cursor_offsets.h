// Cursor offsets applied to each emitted event: the vertical offset that lifts the cursor above
// the finger, and the outward push near the side edges.
#pragma once

#include <cstdint>

#include "engine/coordinates.h"

namespace engine {

class CursorOffsets {
  public:
    void configure(bool vertical_on, std::int32_t vertical_offset, bool horizontal_on) {
        vertical_on_ = vertical_on;
        vertical_offset_ = vertical_offset;
        horizontal_on_ = horizontal_on;
    }

    // H and V are first cut to 11 bits; the result stays within 0..2047.
    EnginePoint apply(EnginePoint p) const {
        EnginePoint out{p.h & kCoordinateMask, p.v & kCoordinateMask};
        if (vertical_on_) out.v = offset_vertical(out.v, vertical_offset_);
        if (horizontal_on_) out.h = push_horizontal(out.h);
        return out;
    }

    static std::int32_t offset_vertical(std::int32_t v, std::int32_t offset);
    static std::int32_t push_horizontal(std::int32_t h);

  private:
    static constexpr std::int32_t kCoordinateMask = 0x7FF;

    bool vertical_on_ = false;
    std::int32_t vertical_offset_ = 0;
    bool horizontal_on_ = false;
};

}  // namespace engine
