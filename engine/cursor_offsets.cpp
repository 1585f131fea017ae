// Cursor offsets applied to each emitted event.
#include "engine/cursor_offsets.h"

#include <algorithm>

namespace engine {
namespace {

constexpr std::int32_t kPushRightFrom = 1536;
constexpr std::int32_t kPushLeftBelow = 512;

}  // namespace

// V grows upwards, so a positive offset puts the cursor above the touch point. Near the edge the
// offset shrinks (V doubles) so that the whole range stays reachable.
std::int32_t CursorOffsets::offset_vertical(std::int32_t v, std::int32_t offset) {
    const std::int64_t d = offset;
    const std::int64_t value = v;
    if (d > 0)
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(value > d ? value + d : 2 * value, kCoordinateMax));
    const std::int64_t shifted =
        value >= kCoordinateMax + d ? 2 * value - kCoordinateMax : value + d;
    return static_cast<std::int32_t>(std::max<std::int64_t>(shifted, 0));
}

std::int32_t CursorOffsets::push_horizontal(std::int32_t h) {
    if (h >= kPushRightFrom) return std::min(h + ((h - (kPushRightFrom - 1)) >> 3), kCoordinateMax);
    if (h < kPushLeftBelow) return std::max(h - ((kPushLeftBelow - h) >> 3), std::int32_t{0});
    return h;
}

}  // namespace engine
