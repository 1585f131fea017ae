// The six touch modes: how touch-down, stream and lift-off become press, drag, release and move.
#include <array>
#include <cstddef>

#include "engine/touch_engine.h"

namespace engine {
namespace {

// Compared as signed 64-bit values, so a negative limit is exceeded by any count, including zero.
// With limit 4, a count of 4 is not exceeded and 5 is.
bool exceeds(std::uint32_t ticks, std::int32_t limit) {
    return static_cast<std::int64_t>(ticks) > static_cast<std::int64_t>(limit);
}

}  // namespace

TouchEngine::TouchMode TouchEngine::touch_mode() const {
    // The stored value, by number; any other value leaves the engine inert.
    static constexpr std::array kModes{
        TouchMode::steady_press, TouchMode::follow_pressed,     TouchMode::click_then_drag,
        TouchMode::click_only,   TouchMode::press_at_touchdown, TouchMode::press_at_liftoff,
    };
    const std::int32_t mode = config_.touch_mode;
    // variant_.highest_touch_mode can cap the usable modes below the table; a negative value, one
    // above the cap or one past the table maps to inert, where run_touch_mode emits nothing but
    // dispatch still clicks.
    if (mode < 0 || mode > variant_.highest_touch_mode) return TouchMode::inert;
    if (static_cast<std::size_t>(mode) >= kModes.size()) return TouchMode::inert;
    return kModes[static_cast<std::size_t>(mode)];
}

void TouchEngine::run_touch_mode(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (touch_mode()) {
        case TouchMode::steady_press:
            return steady_press(event, kind, p);
        case TouchMode::follow_pressed:
            return follow_pressed(event, kind, p);
        case TouchMode::click_then_drag:
            return click_then_drag(event, kind, p);
        case TouchMode::click_only:
            return click_only(event, kind, p);
        case TouchMode::press_at_touchdown:
            return press_at_touchdown(event, kind, p);
        case TouchMode::press_at_liftoff:
            return press_at_liftoff(event, kind, p);
        case TouchMode::inert:
            return;
    }
}

void TouchEngine::steady_press(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (event) {
        case TouchEvent::touchdown:
            // Touch-down only moves the pointer and starts the steady wait at the touch point,
            // clearing any press left from the last touch.
            restart_reference(p);
            pressed_ = false;
            return emit(PointerType::move, kind, p);
        case TouchEvent::stream:
            if (pressed_) return emit(PointerType::drag, kind, p);
            // Leaving the area restarts the steady wait at the new point. With area 4, moving from
            // 100 to 110 restarts the wait there.
            if (!inside_area(p)) {
                restart_reference(p);
                return emit(PointerType::move, kind, p);
            }
            if (!exceeds(ticks_since_down_, config_.steady_ticks)) {
                return emit(PointerType::move, kind, p);
            }
            // The press lands at the reference point, where the finger rested, and the drag brings
            // the pointer to the current report.
            emit(PointerType::press, kind, down_);
            emit(PointerType::drag, kind, p);
            pressed_ = true;
            return;
        case TouchEvent::liftoff:
            // A lift-off before the steady time expires still gives a full click, at the lift-off
            // point.
            if (!pressed_) emit(PointerType::press, kind, p);
            emit(PointerType::release, kind, p);
            pressed_ = false;
            return;
    }
}

void TouchEngine::follow_pressed(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (event) {
        case TouchEvent::touchdown:
            return emit(PointerType::press, kind, p);
        case TouchEvent::stream:
            return emit(PointerType::drag, kind, p);
        case TouchEvent::liftoff:
            return emit(PointerType::release, kind, p);
    }
}

void TouchEngine::click_then_drag(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (event) {
        case TouchEvent::touchdown:
            restart_reference(p);
            pressed_ = false;
            // Touch-down always gives a full click at the touch point and starts the reference for
            // the late-drag check.
            emit(PointerType::press, kind, p);
            return emit(PointerType::release, kind, p);
        case TouchEvent::stream:
            if (pressed_) return emit(PointerType::drag, kind, p);
            // Only a report outside the area after the double-click time presses. With area 4 and
            // time 9, reports at 102 and 120 just move, then 130 after ten ticks presses at 100
            // and drags to 130.
            if (inside_area(p) || !exceeds(ticks_since_down_, config_.double_click_ticks)) {
                return emit(PointerType::move, kind, p);
            }
            emit(PointerType::press, kind, down_);
            emit(PointerType::drag, kind, p);
            pressed_ = true;
            return;
        case TouchEvent::liftoff:
            // A release is emitted only if a drag started; otherwise the click already ended at
            // touch-down.
            if (pressed_) emit(PointerType::release, kind, p);
            pressed_ = false;
            return;
    }
}

void TouchEngine::click_only(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (event) {
        case TouchEvent::touchdown:
            emit(PointerType::press, kind, p);
            return emit(PointerType::release, kind, p);
        case TouchEvent::stream:
        case TouchEvent::liftoff:
            return;
    }
}

void TouchEngine::press_at_touchdown(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (event) {
        case TouchEvent::touchdown:
            // The reference point already holds this touch-down's position.
            if (pressed_) emit(PointerType::release, kind, down_);
            // Restarting the reference also zeroes ticks_since_down_, so the new press is timed
            // from this touch-down.
            restart_reference(p);
            pressed_ = true;
            return emit(PointerType::press, kind, p);
        case TouchEvent::stream:
        // Stream and lift-off emit nothing here, so the press stays down past lift-off.
        case TouchEvent::liftoff:
            return;
    }
}

void TouchEngine::press_at_liftoff(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    switch (event) {
        case TouchEvent::touchdown:
        case TouchEvent::stream:
            // Until lift-off the pointer follows the finger with no button down.
            return emit(PointerType::move, kind, p);
        case TouchEvent::liftoff:
            // The press at the lift-off point starts its timing here with ticks_since_down_ at
            // zero.
            restart_reference(p);
            pressed_ = true;
            return emit(PointerType::press, kind, p);
    }
}

void TouchEngine::restart_reference(EnginePoint p) {
    down_ = p;
    ticks_since_down_ = 0;
}

bool TouchEngine::inside_area(EnginePoint p) const {
    // An inclusive square in 64-bit arithmetic around the reference point: with area 4 and a
    // reference point of (100, 100), (104, 96) is inside and (105, 100) is outside.
    const std::int64_t area = config_.double_click_area;
    const std::int64_t dh = static_cast<std::int64_t>(p.h) - down_.h;
    const std::int64_t dv = static_cast<std::int64_t>(p.v) - down_.v;
    return dh >= -area && dh <= area && dv >= -area && dv <= area;
}

}  // namespace engine
