// Walking a touch script's steps in clock time.
#include "sim/script_player.h"

#include <algorithm>

namespace sim {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The player reads its clock from the controller, so every pause and wait runs on the controller's
// own time. The seed only feeds the noise model that garbage steps draw from.
ScriptPlayer::ScriptPlayer(Controller& controller, TouchScript script, std::uint64_t seed)
    : controller_(controller),
      clock_(controller.clock()),
      script_(std::move(script)),
      garbage_(NoiseSettings{seed, {}, 0}) {}

ScriptPlayer::~ScriptPlayer() {
    // stop() joins the player thread, so the player cannot be destroyed while its thread still
    // touches it.
    stop();
}

void ScriptPlayer::start() {
    thread_ = clock_.start_thread("touch script", [this] { run(false); });
}

void ScriptPlayer::start_when_host_ready() {
    thread_ = clock_.start_thread("touch script", [this] { run(true); });
}

void ScriptPlayer::stop() {
    // stopping_ is set under the clock's lock, and then stop_channel_ is notified because pause()
    // waits on that channel. Without the notify, a long pause would sit out its whole span.
    clock_.update([this] { stopping_ = true; });
    clock_.notify(stop_channel_);
    thread_.join();
}

void ScriptPlayer::run(bool wait_for_host) {
    if (!wait_for_host || await_host_start_up()) play(script_.steps);
    // finished_ is also set when the player was stopped or no host ever came, so anyone waiting on
    // finished_locked() is always released.
    clock_.update([this] { finished_ = true; });
}

bool ScriptPlayer::await_host_start_up() {
    // The activity record is read only under the clock's lock: in the wait predicates and in the
    // locked copy below.
    const Controller::HostActivity* activity = &controller_.host_activity_locked();
    if (!clock_.wait_until(
            qvx::kForever, [&] { return stopping_ || activity->events > 0; },
            "touch script: waiting for a host")) {
        return false;
    }
    // Each pass takes a snapshot and waits until its last activity plus kHostQuietTime. Any new
    // event starts the window again. For example, with a last event at 5 s and nothing after it,
    // the wait ends at 7 s.
    for (;;) {
        Controller::HostActivity seen;
        {
            auto held = clock_.lock();
            if (stopping_) return false;
            seen = *activity;
        }
        const bool disturbed = clock_.wait_until(
            seen.last + kHostQuietTime,
            [&] { return stopping_ || activity->events != seen.events; },
            "touch script: waiting for the host's start-up");
        // A wait that ended by its deadline means the line stayed quiet. A stop also counts as
        // disturbed, and the next pass then returns false under the lock.
        if (!disturbed) return true;
    }
}

bool ScriptPlayer::pause(nanoseconds span) {
    // On a channel of its own: a quiet script's long wait is woken by nothing but stop().
    return !clock_.wait_until(
        stop_channel_, qvx::DeadlineAfter(clock_.now(), span), [this] { return stopping_; },
        "touch script");
}

nanoseconds ScriptPlayer::period() const {
    // The period is at least the controller's report time. For example, a rate of 100 gives 10 ms,
    // but a 12 ms report time wins. A rate of 0 or less leaves just the report time.
    const nanoseconds line_limit = controller_.report_time();
    if (rate_ <= 0) return line_limit;
    return std::max(line_limit, nanoseconds(1'000'000'000 / rate_));
}

bool ScriptPlayer::play(const std::vector<ScriptStep>& steps) {
    for (const ScriptStep& step : steps) {
        if (!play_step(step)) return false;
    }
    return true;
}

bool ScriptPlayer::play_step(const ScriptStep& step) {
    using Op = ScriptStep::Op;
    // A step returns false only when a pause inside it was cut short by stop().
    switch (step.op) {
        case Op::kRate:
            rate_ = step.count;
            return true;
        case Op::kKind:
            kind_ = step.kind;
            return true;
        case Op::kDown:
            point_ = step.point;
            touching_ = true;
            controller_.touch(point_, kind_);
            return true;
        case Op::kMove:
            return move_to(step.point, step.ms);
        case Op::kHold:
            return hold(step.ms);
        case Op::kUp:
            touching_ = false;
            controller_.lift(!step.drop);
            return true;
        case Op::kWait:
            return pause(milliseconds(step.ms));
        case Op::kNoise:
            controller_.inject(step.bytes);
            return true;
        case Op::kGarbage:
            controller_.inject(
                garbage_.garbage(static_cast<std::size_t>(step.count), garbage_count_++));
            return true;
        case Op::kSilence:
            controller_.set_answering(false);
            // With a negative span, the controller stays silent until an answer step.
            if (step.ms < 0) return true;
            if (!pause(milliseconds(step.ms))) return false;
            controller_.set_answering(true);
            return true;
        case Op::kAnswer:
            controller_.set_answering(true);
            return true;
        case Op::kRepeat:
            // A negative count repeats for ever.
            for (int i = 0; step.count < 0 || i < step.count; ++i) {
                if (!play(step.body)) return false;
                // An empty loop for ever must still let time pass.
                if (step.body.empty() && step.count < 0 && !pause(milliseconds(100))) {
                    return false;
                }
            }
            return true;
    }
    return true;
}

// Reports along a straight line, one per period; the last one at the target.
bool ScriptPlayer::move_to(RawPoint target, std::int64_t ms) {
    const RawPoint from = point_;
    // For example, 100 ms at a 10 ms period gives 10 steps, each i/10 of the way there. With 0 ms
    // there is one step, taken at once to the target.
    const std::int64_t steps = std::max<std::int64_t>(1, milliseconds(ms) / period());
    for (std::int64_t i = 1; i <= steps; ++i) {
        if (ms > 0 && !pause(period())) return false;
        point_ = RawPoint{static_cast<int>(from.x + (target.x - from.x) * i / steps),
                          static_cast<int>(from.y + (target.y - from.y) * i / steps)};
        if (touching_) controller_.touch(point_, kind_);
    }
    return true;
}

// Stream reports at the same point, one per period.
bool ScriptPlayer::hold(std::int64_t ms) {
    const nanoseconds end = clock_.now() + milliseconds(ms);
    // Reports are sent while a whole period still fits before the end, and the remainder is paused
    // after them. For example, a 25 ms hold at a 10 ms period reports at 10 and 20 ms, then waits
    // 5 ms.
    while (clock_.now() + period() <= end) {
        if (!pause(period())) return false;
        if (touching_) controller_.touch(point_, kind_);
    }
    return pause(end - clock_.now());
}

}  // namespace sim
