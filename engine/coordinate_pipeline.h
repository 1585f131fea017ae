// The arithmetic half of a TouchEngine: alignment and orientation of each report on the way in,
// cursor offsets and scaling to the desktop of each event on the way out.
#pragma once

#include "engine/alignment_correction.h"
#include "engine/coordinates.h"
#include "engine/cursor_offsets.h"
#include "engine/engine_config.h"
#include "engine/extent_scaling.h"
#include "engine/orientation.h"

namespace engine {

class CoordinatePipeline {
  public:
    // Takes the configuration and recomputes the derived scales and alignment terms.
    void apply(const EngineConfig& config);

    // Alignment correction, then orientation.
    EnginePoint to_engine(RawPoint raw) const { return orientation_.apply(alignment_.apply(raw)); }
    // Cursor offsets, then scaling to the extent.
    DesktopPoint to_desktop(EnginePoint p) const { return scaling_.apply(offsets_.apply(p)); }

    const AlignmentCorrection& alignment() const { return alignment_; }
    const ExtentScaling& scaling() const { return scaling_; }

  private:
    AlignmentCorrection alignment_;
    Orientation orientation_;
    CursorOffsets offsets_;
    ExtentScaling scaling_;
};

}  // namespace engine
