// The arithmetic half of a TouchEngine.
#include "engine/coordinate_pipeline.h"

namespace engine {

void CoordinatePipeline::apply(const EngineConfig& config) {
    // Alignment turns on only when align_enable is exactly 1, while the other flags accept any
    // nonzero value; align_enable 2 leaves alignment off.
    alignment_.configure(config.align_enable == 1, config.align);
    orientation_.configure(config.x_is_horizontal != 0, config.flip_x != 0, config.flip_y != 0);
    offsets_.configure(config.vertical_offset_on != 0, config.vertical_cursor_offset,
                       config.horizontal_offset_on != 0);
    scaling_.configure(config.extent_left_right, config.extent_top_bottom);
}

}  // namespace engine
