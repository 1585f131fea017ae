// TouchEngine set-up, decoding and report handling: classification, jitter dead zone, dispatch
// to the touch mode and the click.
#include "engine/touch_engine.h"

namespace engine {
namespace {

// H and V within centre ± range, inclusive; in 64 bits so that no stored range overflows.
bool within(EnginePoint p, EnginePoint centre, std::int32_t range) {
    // Widening to 64 bits keeps the differences and the negated range exact at any stored
    // coordinate or range. The zone is an inclusive square: with range 4 around (100, 100), H and
    // V from 96 to 104 are accepted.
    const std::int64_t r = range;
    const std::int64_t dh = static_cast<std::int64_t>(p.h) - centre.h;
    const std::int64_t dv = static_cast<std::int64_t>(p.v) - centre.v;
    return dh >= -r && dh <= r && dv >= -r && dv <= r;
}

}  // namespace

// The pipeline gets the default configuration here, so it already converts points before set_up
// replaces that configuration.
TouchEngine::TouchEngine(EngineVariant variant) : variant_(variant) {
    pipeline_.apply(config_);
}

bool TouchEngine::set_up(const EngineCallbacks& callbacks, const EngineConfig& config) {
    // Cleared first so that a failed set-up leaves the engine idle, since decode and report return
    // early while set_up_ is false, even after an earlier successful set-up.
    set_up_ = false;
    // Stored before the checks so diagnose can reach the diagnostic hook; without that hook
    // nothing can be reported, so that failure is silent.
    callbacks_ = callbacks;
    if (callbacks.diagnostic == nullptr) return false;
    if (callbacks.pointer == nullptr || callbacks.beep == nullptr) {
        diagnose(Diagnostic::incomplete_set_up);
        return false;
    }
    // Decoder state from any earlier session is dropped before the new configuration takes effect.
    decoder_.reset();
    apply(config);
    set_up_ = true;
    return true;
}

void TouchEngine::apply(const EngineConfig& config) {
    config_ = config;
    pipeline_.apply(config);
}

void TouchEngine::decode(std::span<const std::uint8_t> bytes) {
    if (!set_up_ || bytes.empty()) return;
    // exchange raises the busy mark and returns its old value, so a batch arriving while another
    // is still decoding is dropped with diagnostic reentered instead of feeding interleaved bytes
    // into the decoder.
    if (decode_busy_.exchange(true, std::memory_order_acquire)) {
        diagnose(Diagnostic::reentered);
        return;
    }
    ++counters_.read_completions;
    counters_.bytes_received += static_cast<std::uint32_t>(bytes.size());
    // Each byte yields one step; decoded reports go through report exactly as a direct call would.
    for (const std::uint8_t byte : bytes)
        handle(decoder_.push(byte));
    decode_busy_.store(false, std::memory_order_release);
}

void TouchEngine::handle(const Decoder::Step& step) {
    switch (step.outcome) {
        case Decoder::Outcome::none:
            return;
        case Decoder::Outcome::report:
            ++counters_.reports_decoded;
            report(step.report.point.x, step.report.point.y, step.report.touching,
                   step.report.kind);
            return;
        case Decoder::Outcome::diagnostic:
            diagnose(step.diagnostic);
            return;
        case Decoder::Outcome::reply_complete:
            capture_ended(ReplyResult::complete);
            return;
    }
}

void TouchEngine::report(std::int32_t x, std::int32_t y, bool touching, std::uint32_t kind) {
    if (!set_up_) return;
    const EnginePoint p = pipeline_.to_engine(RawPoint{x, y});
    // Any report, even a lift-off rejected just below, restarts the count since the last report.
    ticks_since_report_ = 0;
    const std::optional<TouchEvent> event = classify(touching);
    // A lift-off while not touching has no event: it is counted and diagnosed, and it changes no
    // touch state.
    if (!event) {
        ++counters_.liftoffs_without_touch;
        diagnose(Diagnostic::liftoff_without_touch);
        return;
    }
    // Touch-down sets the reference point and the dead-zone anchor to the new point and is never
    // held, so each touch starts exactly where reported; only stream and lift-off reports pass
    // through the dead zone.
    if (*event == TouchEvent::touchdown) {
        down_ = p;
        anchor_ = p;
        anchor_holds_ = 0;
        dispatch(*event, kind, p);
        return;
    }
    dispatch(*event, kind, hold_in_dead_zone(p));
}

std::optional<TouchEngine::TouchEvent> TouchEngine::classify(bool touching_report) const {
    if (touching_report) return touching_ ? TouchEvent::stream : TouchEvent::touchdown;
    if (touching_) return TouchEvent::liftoff;
    return std::nullopt;
}

// A report within the jitter range of the anchor is held at the anchor; one outside it moves
// the anchor.
EnginePoint TouchEngine::hold_in_dead_zone(EnginePoint p) {
    // A range of zero or less turns the dead zone off. With range 4 and anchor (100, 100), a
    // report at (104, 96) is passed on as (100, 100), while (105, 100) becomes the new anchor and
    // is passed on unchanged.
    if (config_.jitter_range <= 0) return p;
    if (within(p, anchor_, config_.jitter_range)) {
        ++anchor_holds_;
        ++counters_.held;
        return anchor_;
    }
    anchor_ = p;
    anchor_holds_ = 0;
    return p;
}

void TouchEngine::dispatch(TouchEvent event, std::uint32_t kind, EnginePoint p) {
    // The bypass path emits with kind 0, plays no click and leaves pressed_ and the mode's
    // reference point untouched.
    if (bypasses_touch_mode(kind)) {
        // Touch-down presses, stream drags, lift-off releases; no click sound.
        switch (event) {
            case TouchEvent::touchdown:
                emit(PointerType::press, 0, p);
                break;
            case TouchEvent::stream:
                emit(PointerType::drag, 0, p);
                break;
            case TouchEvent::liftoff:
                emit(PointerType::release, 0, p);
                break;
        }
    } else {
        run_touch_mode(event, kind, p);
        click(event);
    }
    // Only touch-downs are counted; any nonzero kind counts as kind 1.
    if (event == TouchEvent::touchdown) {
        ++(kind == 0 ? counters_.touchdowns_kind0 : counters_.touchdowns_kind1);
    }
    // Set last, after the mode and the click have run; every event except lift-off leaves the
    // engine touching.
    touching_ = event != TouchEvent::liftoff;
}

bool TouchEngine::bypasses_touch_mode(std::uint32_t kind) const {
    // Kind 0 takes the fixed press, drag and release path unless kind_passes is set; click-only
    // mode 3 never bypasses, so kind 0 still gets its click there.
    return kind == 0 && config_.kind_passes == 0 && config_.touch_mode != 3;
}

// The click follows the physical event, whatever presses the mode emitted.
void TouchEngine::click(TouchEvent event) {
    bool wanted = false;
    switch (event) {
        case TouchEvent::touchdown:
            wanted = config_.click_at_touchdown != 0;
            break;
        case TouchEvent::stream:
            break;
        case TouchEvent::liftoff:
            wanted = config_.click_at_liftoff != 0;
            break;
    }
    if (wanted) {
        callbacks_.beep(callbacks_.user, config_.click_frequency_hz, config_.click_duration_ms);
    }
}

void TouchEngine::diagnose(Diagnostic code) {
    // Counted before the hook runs; every path that reaches here has passed set_up's check that
    // the diagnostic hook is present.
    ++counters_.diagnostics[static_cast<std::uint32_t>(code)];
    callbacks_.diagnostic(callbacks_.user, code);
}

void TouchEngine::capture_ended(ReplyResult result) {
    // Unlike pointer and beep, this hook is optional and set_up does not require it.
    if (callbacks_.capture_ended != nullptr) callbacks_.capture_ended(callbacks_.user, result);
}

// Only the decoder is cleared; touching_, pressed_ and the counters keep their values.
void TouchEngine::reset() {
    decoder_.reset();
}

void TouchEngine::arm_capture(std::span<std::uint8_t> buffer, std::uint32_t wait_ms) {
    decoder_.capture().arm(buffer, wait_ms);
}

void TouchEngine::disarm_capture() {
    decoder_.capture().disarm();
}

EngineStatus TouchEngine::status() const {
    return EngineStatus{touching_, counters_.touchdowns_kind1, counters_.touchdowns_kind0};
}

}  // namespace engine
