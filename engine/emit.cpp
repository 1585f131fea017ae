// Emitting one pointer event: the duplicate check, then the output stage and the callback.
#include "engine/touch_engine.h"

namespace engine {

void TouchEngine::emit(PointerType type, std::uint32_t kind, EnginePoint p) {
    if (is_duplicate(type, p)) {
        ++counters_.duplicates;
        return;
    }
    last_ = p;
    last_kind_ = kind;
    last_type_ = type;
    const DesktopPoint out = pipeline_.to_desktop(p);
    ++counters_.events;
    callbacks_.pointer(callbacks_.user, type, kind, out.x, out.y);
}

// Presses and releases always go out; a drag or move that goes nowhere is dropped.
bool TouchEngine::is_duplicate(PointerType type, EnginePoint p) const {
    if (type != PointerType::drag && type != PointerType::move) return false;
    if (p != last_) return false;
    switch (variant_.duplicate_rule) {
        case DuplicateRule::same_position:
            return true;
        case DuplicateRule::same_type_and_position:
            return last_type_ == type;
    }
    return true;
}

}  // namespace engine
