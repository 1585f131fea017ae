// Plays a touch script on a controller, on the controller's clock: one clock thread walks the
// steps and waits through the clock between them.
#pragma once

#include <cstdint>

#include "platform/base/clock.h"
#include "sim/controller.h"
#include "sim/touch_script.h"

namespace sim {

class ScriptPlayer {
  public:
    // seed: for "garbage" steps.
    ScriptPlayer(Controller& controller, TouchScript script, std::uint64_t seed = 1);
    ~ScriptPlayer();  // stops
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    void start();
    void stop();
    // True once the script has run to its end (or was stopped). Reads state guarded by the
    // clock's lock: call it with clock().lock() held, as in a wait's predicate.
    bool finished_locked() const { return finished_; }

  private:
    void run();
    bool play(const std::vector<ScriptStep>& steps);
    bool play_step(const ScriptStep& step);
    bool move_to(RawPoint target, std::int64_t ms);
    bool hold(std::int64_t ms);
    // Waits through the clock; false when the player was stopped meanwhile.
    bool pause(std::chrono::nanoseconds span);
    std::chrono::nanoseconds period() const;

    Controller& controller_;
    qvx::Clock& clock_;
    TouchScript script_;
    NoiseModel garbage_;
    std::uint64_t garbage_count_ = 0;
    // Player thread only.
    int rate_ = 0;
    TouchKind kind_ = TouchKind::kFinger;
    RawPoint point_;
    bool touching_ = false;
    // Guarded by the clock's lock.
    bool stopping_ = false;
    bool finished_ = false;
    qvx::ClockThread thread_;
};

}  // namespace sim
