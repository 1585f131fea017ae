// Timers and deferred calls on a clock: one thread that runs each callback when its time comes,
// in time order (and in scheduling order for equal times). The kernel's timers, deferred
// procedure calls and work items, and user-mode timers, are built on it. The thread waits on a
// channel of its own, so that other changes on the clock leave it asleep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/base/clock.h"

namespace qvx {

class TimerQueue {
  public:
    using TimerId = std::uint64_t;

    TimerQueue(Clock& clock, std::string name);
    ~TimerQueue();  // stops the thread; callbacks not yet run are dropped
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Runs fn at clock time due, and then every period when period is above zero.
    TimerId schedule_at(Nanos due, Nanos period, std::function<void()> fn);
    TimerId schedule_after(Nanos delay, Nanos period, std::function<void()> fn) {
        return schedule_at(DeadlineAfter(clock_.now(), delay), period, std::move(fn));
    }
    // Runs fn as soon as the thread is free, after the calls posted before it.
    TimerId post(std::function<void()> fn) { return schedule_at(clock_.now(), Nanos(0), fn); }

    // Removes a timer; true when it was still waiting to run (a periodic timer stops either
    // way). A callback already running finishes.
    bool cancel(TimerId id);
    bool pending(TimerId id);

    Clock& clock() { return clock_; }

  private:
    struct Entry {
        TimerId id;
        Nanos period;
        std::function<void()> fn;
    };
    using Key = std::pair<Nanos, std::uint64_t>;  // due time, sequence

    void run();
    bool take_due(std::function<void()>& fn);  // with the clock's lock held

    Clock& clock_;
    std::string name_;
    // Guarded by the clock's lock.
    std::map<Key, Entry> queue_;
    std::map<TimerId, Key> keys_;
    std::uint64_t sequence_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    // The thread's wake-up: only this queue's changes are notified to it.
    WaitChannel changed_;
    ClockThread thread_;
};

}  // namespace qvx
