// The 55 ms engine tick: reply time-out, synthesised lift-off and the end of timed presses.
#include <limits>

#include "engine/touch_engine.h"

namespace engine {
namespace {

void count_up(std::uint32_t& ticks) {
    if (ticks != std::numeric_limits<std::uint32_t>::max()) ++ticks;
}

}  // namespace

void TouchEngine::tick() {
    if (!set_up_) return;
    if (tick_busy_.exchange(true, std::memory_order_acquire)) {
        // Only counted: the overlapping tick still runs.
        ++counters_.tick_overlaps;
        diagnose(Diagnostic::reentered);
    }
    count_up(ticks_since_down_);
    if (decoder_.capture().active()) {
        if (decoder_.capture().count_down()) capture_ended(ReplyResult::given_up);
    } else {
        watch_for_liftoff();
    }
    if (variant_.press_times) end_timed_press();
    tick_busy_.store(false, std::memory_order_release);
}

// A lost lift-off report is covered by a lift-off at the last emitted point once reports stop.
void TouchEngine::watch_for_liftoff() {
    count_up(ticks_since_report_);
    if (!touching_) return;
    if (static_cast<std::int64_t>(ticks_since_report_) < config_.liftoff_ticks) return;
    ++counters_.synthesised_liftoffs;
    dispatch(TouchEvent::liftoff, last_kind_, last_);
}

void TouchEngine::end_timed_press() {
    std::int32_t press_ticks = 0;
    switch (touch_mode()) {
        case TouchMode::press_at_touchdown:
            press_ticks = config_.touchdown_press_ticks;
            break;
        case TouchMode::press_at_liftoff:
            press_ticks = config_.liftoff_press_ticks;
            break;
        case TouchMode::steady_press:
        case TouchMode::follow_pressed:
        case TouchMode::click_then_drag:
        case TouchMode::click_only:
        case TouchMode::inert:
            return;
    }
    if (!pressed_ || static_cast<std::int64_t>(ticks_since_down_) <= press_ticks) return;
    // Cleared before the release goes out, so that a tick overlapping this one does not
    // release the button a second time.
    pressed_ = false;
    emit(PointerType::release, 1, down_);
}

}  // namespace engine
