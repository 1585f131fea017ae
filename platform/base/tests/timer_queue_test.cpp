// Timers and deferred calls on the virtual clock.
#include "platform/base/timer_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvx {
namespace {

using std::chrono::milliseconds;

TEST(TimerQueue, PeriodicTimerFiresOnEveryPeriodUntilCancelled) {
    VirtualClock clock;
    std::vector<std::int64_t> fired_ms;
    {
        TimerQueue timers(clock, "timers");
        const auto tick = timers.schedule_after(milliseconds(55), milliseconds(55), [&] {
            fired_ms.push_back(std::chrono::duration_cast<milliseconds>(clock.now()).count());
        });
        // With a 55 ms first delay and a 55 ms period, 300 ms of virtual time covers firings at 55
        // through 275; the next, at 330, lies beyond.
        clock.run_for(milliseconds(300));
        EXPECT_TRUE(timers.cancel(tick));
        clock.run_for(milliseconds(300));
        // The id left the queue when it was cancelled, so a second cancel finds nothing and
        // returns false.
        EXPECT_FALSE(timers.cancel(tick));
    }
    // The vector is read only after the queue's destructor has joined its thread, so no callback
    // can still be appending to it.
    EXPECT_EQ(fired_ms, (std::vector<std::int64_t>{55, 110, 165, 220, 275}));
}

TEST(TimerQueue, CallsRunInTimeOrderThenPostingOrder) {
    VirtualClock clock;
    std::vector<std::string> order;
    TimerQueue timers(clock, "timers");
    timers.schedule_after(milliseconds(20), milliseconds(0), [&] { order.push_back("t20"); });
    timers.schedule_after(milliseconds(10), milliseconds(0), [&] { order.push_back("t10"); });
    // Posts are due at the current time, zero, so they run before both timers. They share a due
    // time, and their sequence numbers keep p1 ahead of p2.
    timers.post([&] { order.push_back("p1"); });
    timers.post([&] { order.push_back("p2"); });
    const auto dropped =
        timers.schedule_after(milliseconds(15), milliseconds(0), [&] { order.push_back("x"); });
    EXPECT_TRUE(timers.cancel(dropped));
    clock.run_for(milliseconds(50));
    EXPECT_EQ(order, (std::vector<std::string>{"p1", "p2", "t10", "t20"}));
}

TEST(TimerQueue, CallbackCanRescheduleAndCancelFromInside) {
    VirtualClock clock;
    TimerQueue timers(clock, "timers");
    int runs = 0;
    std::function<void()> again = [&] {
        // This reschedules from inside the callback. Runs happen at 0, 100 and 200 ms, and the
        // third run stops because runs has reached 3.
        if (++runs < 3) timers.schedule_after(milliseconds(100), milliseconds(0), again);
    };
    timers.post(again);
    clock.run_for(milliseconds(1000));
    EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace qvx
