// Plays a touch script on a controller, on the controller's clock: one clock thread walks the
// steps and waits through the clock between them, from at once or from when a host has finished
// its start-up.
#pragma once

#include <chrono>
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

    // How long a host that has opened the line must leave it alone before its start-up counts as
    // finished: longer than the longest wait for a reply in a driver's start-up (1.5 s, for the
    // switch from 7N2 to 8N1), so that a host waiting out an unanswered command is not taken for
    // one that is done, and short enough that a reader that sends nothing gets its touches soon.
    static constexpr std::chrono::milliseconds kHostQuietTime{2000};

    // Plays from now.
    void start();
    // Plays once a host has bound the line and then neither sent a character nor bound it again
    // for kHostQuietTime. A driver probes and initialises the controller right after opening
    // its port, and it reads a reply among touch reports badly, so touches played into its
    // start-up are lost and can make it miss the controller. Waiting for the line to fall quiet
    // needs no knowledge of any host's command sequence (the drivers' last initialisation
    // command differs by pen mode, and other programs send other sequences), and it also covers
    // a host that sends nothing at all.
    void start_when_host_ready();
    void stop();
    // True once the script has run to its end (or was stopped). Reads state guarded by the
    // clock's lock: call it with clock().lock() held, as in a wait's predicate.
    bool finished_locked() const { return finished_; }

  private:
    void run(bool wait_for_host);
    // False when the player was stopped first.
    bool await_host_start_up();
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
    qvx::WaitChannel stop_channel_;  // stopping_'s, for the script's pauses
    qvx::ClockThread thread_;
};

}  // namespace sim
