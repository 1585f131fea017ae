// The per-touchscreen engine every pointer driver runs: it decodes the controller's bytes, puts
// each report through the coordinate pipeline and the touch mode, and emits pointer events and
// click sounds; a 55 ms tick counts its times.
//
// The engine takes no lock. Busy marks drop an overlapping batch of bytes and count an
// overlapping tick; callers that need more (the USB drivers) serialise reports and ticks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/coordinate_pipeline.h"
#include "engine/coordinates.h"
#include "engine/decoder.h"
#include "engine/engine_callbacks.h"
#include "engine/engine_config.h"
#include "engine/engine_counters.h"
#include "engine/engine_variant.h"

namespace engine {

class TouchEngine {
  public:
    explicit TouchEngine(EngineVariant variant = {});
    TouchEngine(const TouchEngine&) = delete;
    TouchEngine& operator=(const TouchEngine&) = delete;

    // Without a diagnostic hook the engine is not set up; without a pointer or beep callback it
    // reports diagnostic 1 and is not set up. An engine that is not set up stays idle.
    bool set_up(const EngineCallbacks& callbacks, const EngineConfig& config);
    // Replaces the configuration; touching and pressed stay as they are.
    void apply(const EngineConfig& config);

    // The bytes one read delivered.
    void decode(std::span<const std::uint8_t> bytes);
    // One decoded report: raw X and Y (0 to 2047), touching flag and kind flag.
    void report(std::int32_t x, std::int32_t y, bool touching, std::uint32_t kind);
    // Every 55 ms.
    void tick();
    // Drops the decoder's report and reply in progress (touching and pressed stay).
    void reset();

    std::uint32_t bytes_wanted() const { return decoder_.bytes_wanted(); }

    // The reply capture of the command exchange.
    void arm_capture(std::span<std::uint8_t> buffer, std::uint32_t wait_ms);
    void disarm_capture();
    const ReplyCapture& capture() const { return decoder_.capture(); }

    EngineStatus status() const;
    const EngineCounters& counters() const { return counters_; }
    const EngineConfig& config() const { return config_; }
    const Decoder& decoder() const { return decoder_; }
    bool is_set_up() const { return set_up_; }
    bool touching() const { return touching_; }
    bool pressed() const { return pressed_; }

  private:
    enum class TouchEvent : std::uint8_t { touchdown, stream, liftoff };
    enum class TouchMode : std::uint8_t {
        steady_press,        // 0: press once the finger rests; click at lift-off if never pressed
        follow_pressed,      // 1: follow the finger with the button down
        click_then_drag,     // 2: click at touch-down; drag once the finger leaves the area late
        click_only,          // 3: click at touch-down and nothing more
        press_at_touchdown,  // 4: timed press at touch-down
        press_at_liftoff,    // 5: follow without a button; timed press at lift-off
        inert,               // any other value: no events, but clicks and counters
    };

    // Report handling (touch_engine.cc).
    void handle(const Decoder::Step& step);
    std::optional<TouchEvent> classify(bool touching_report) const;
    EnginePoint hold_in_dead_zone(EnginePoint p);
    void dispatch(TouchEvent event, std::uint32_t kind, EnginePoint p);
    bool bypasses_touch_mode(std::uint32_t kind) const;
    void click(TouchEvent event);
    void diagnose(Diagnostic code);
    void capture_ended(ReplyResult result);

    // Touch modes (touch_modes.cc).
    TouchMode touch_mode() const;
    void run_touch_mode(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void steady_press(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void follow_pressed(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void click_then_drag(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void click_only(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void press_at_touchdown(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void press_at_liftoff(TouchEvent event, std::uint32_t kind, EnginePoint p);
    void restart_reference(EnginePoint p);
    bool inside_area(EnginePoint p) const;

    // Emitting (emit.cc).
    void emit(PointerType type, std::uint32_t kind, EnginePoint p);
    bool is_duplicate(PointerType type, EnginePoint p) const;

    // Tick (engine_tick.cc).
    void watch_for_liftoff();
    void end_timed_press();

    EngineVariant variant_;
    EngineCallbacks callbacks_;
    bool set_up_ = false;
    EngineConfig config_;
    CoordinatePipeline pipeline_;
    Decoder decoder_;
    std::atomic<bool> decode_busy_{false};
    std::atomic<bool> tick_busy_{false};

    bool touching_ = false;
    bool pressed_ = false;
    EnginePoint down_;  // reference point of the steady and area checks
    std::uint32_t ticks_since_down_ = 0;
    std::uint32_t ticks_since_report_ = 0;
    EnginePoint anchor_;  // centre of the jitter dead zone
    std::uint32_t anchor_holds_ = 0;
    EnginePoint last_;  // what the last emitted event carried, before the output stage
    std::uint32_t last_kind_ = 0;
    std::optional<PointerType> last_type_;
    EngineCounters counters_;
};

}  // namespace engine
