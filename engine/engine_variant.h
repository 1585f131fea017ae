// The points in which the drivers' engines differ. The serial drivers use the defaults; the
// Windows 98 USB driver compares the event type in its duplicate check, knows only touch
// modes 0 to 3 and has no timed presses (its pixel scaling is a separate output stage).
#pragma once

#include <cstdint>

namespace engine {

enum class DuplicateRule : std::uint8_t {
    same_position,           // a drag or move to the last emitted H and V is dropped
    same_type_and_position,  // ... only when it also has the last emitted event's type
};

struct EngineVariant {
    DuplicateRule duplicate_rule = DuplicateRule::same_position;
    std::int32_t highest_touch_mode = 5;  // a mode above this emits nothing
    bool press_times = true;              // the tick ends the timed presses of modes 4 and 5
};

}  // namespace engine
