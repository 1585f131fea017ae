// Orientation of raw coordinates onto the screen's axes: optional swap, then mirroring.
#pragma once

#include "engine/coordinates.h"
#include "engine/wrap32.h"

namespace engine {

class Orientation {
  public:
    void configure(bool x_is_horizontal, bool flip_x, bool flip_y) {
        x_is_horizontal_ = x_is_horizontal;
        flip_x_ = flip_x;
        flip_y_ = flip_y;
    }

    // The flips apply to the screen axes, after the swap.
    EnginePoint apply(RawPoint raw) const {
        EnginePoint p = x_is_horizontal_ ? EnginePoint{raw.x, raw.y} : EnginePoint{raw.y, raw.x};
        if (flip_x_) p.h = wrap32::sub(kCoordinateMax, p.h);
        if (flip_y_) p.v = wrap32::sub(kCoordinateMax, p.v);
        return p;
    }

  private:
    bool x_is_horizontal_ = true;
    bool flip_x_ = false;
    bool flip_y_ = false;
};

}  // namespace engine
