// The virtual clock: time jumps when every thread waits, interleavings repeat, deadlocks are
// reported instead of hanging.
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace qvx {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(VirtualClock, TwoSecondRetryLoopOverTenMinutesCostsNoRealTime) {
    VirtualClock clock;
    int attempts = 0;
    ClockThread retrier = clock.start_thread("retrier", [&] {
        while (clock.now() < minutes(10)) {
            ++attempts;
            clock.sleep_for(seconds(2));
        }
    });
    retrier.join();
    EXPECT_EQ(attempts, 300);  // at 0 s, 2 s, ... 598 s
    EXPECT_EQ(clock.now(), minutes(10));
}

TEST(VirtualClock, WaitEndsAtItsDeadlineOrWhenTheConditionHolds) {
    VirtualClock clock;
    bool flag = false;
    ClockThread setter = clock.start_thread("setter", [&] {
        clock.sleep_for(milliseconds(300));
        clock.update([&] { flag = true; });
    });
    EXPECT_FALSE(clock.wait_for(
        milliseconds(100), [&] { return flag; }, "flag, too early"));
    EXPECT_EQ(clock.now(), milliseconds(100));
    EXPECT_TRUE(clock.wait_for(
        seconds(5), [&] { return flag; }, "flag"));
    EXPECT_EQ(clock.now(), milliseconds(300));
}

// Two threads pass a counter back and forth through mailboxes; each waits for the other's
// message with a time-out and, on time-out, logs it and sends again. The trace must be the same
// on every run.
std::vector<std::string> PingPongTrace() {
    VirtualClock clock;
    std::deque<int> to_a;
    std::deque<int> to_b;
    std::vector<std::string> trace;  // appended by the running thread only
    auto player = [&](const char* name, std::deque<int>& inbox, std::deque<int>& outbox,
                      milliseconds think) {
        return [&, name, think] {
            for (int round = 0; round < 20; ++round) {
                const bool got = clock.wait_for(
                    milliseconds(50), [&] { return !inbox.empty(); }, name);
                const auto t = std::chrono::duration_cast<milliseconds>(clock.now()).count();
                int value = 0;
                if (got) {
                    auto held = clock.lock();
                    value = inbox.front();
                    inbox.pop_front();
                }
                trace.push_back(std::to_string(t) + " " + name + (got ? " got " : " timeout ") +
                                std::to_string(value));
                clock.sleep_for(think);
                clock.update([&] { outbox.push_back(value + 1); });
            }
        };
    };
    ClockThread a = clock.start_thread("a", player("a", to_a, to_b, milliseconds(30)));
    ClockThread b = clock.start_thread("b", player("b", to_b, to_a, milliseconds(70)));
    a.join();
    b.join();
    return trace;
}

TEST(VirtualClock, ThreadsExchangingMessagesGiveTheSameTraceOnEveryRun) {
    const auto first = PingPongTrace();
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(first[0], "50 a timeout 0");  // neither has a message at first
    EXPECT_EQ(first[1], "50 b timeout 0");
    for (int run = 0; run < 100; ++run)
        ASSERT_EQ(PingPongTrace(), first) << "run " << run;
}

TEST(VirtualClock, DeadlockIsReportedWithWhatEachThreadWaitsOn) {
    VirtualClock clock;
    std::string report;
    clock.set_deadlock_handler([&](const std::string& text) { report = text; });
    bool never = false;
    ClockThread stuck = clock.start_thread("stuck", [&] {
        clock.wait_until(
            kForever, [&] { return never; }, "an event nobody sets");
    });
    stuck.join();
    EXPECT_NE(report.find("thread 'stuck' waits on 'an event nobody sets'"), std::string::npos)
        << report;
    EXPECT_NE(report.find("thread 'main' waits on 'join stuck'"), std::string::npos) << report;
}

TEST(VirtualClock, SystemTimeAdvancesWithVirtualTime) {
    VirtualClock clock;
    const std::int64_t start = clock.system_time();
    EXPECT_EQ(start, VirtualClock::kDefaultStartSystemTime);
    clock.run_for(seconds(1));
    EXPECT_EQ(clock.system_time() - start, 10'000'000);  // 100-ns units
    EXPECT_EQ(clock.tick_count_ms(), 1000u);
}

TEST(VirtualClock, ThreadOutsideTheClockWaitsInVirtualTimeWithoutHoldingItBack) {
    VirtualClock clock;
    std::atomic<bool> woke{false};
    std::thread outsider([&] {
        clock.sleep_for(seconds(30));
        woke = true;
    });
    // The outsider does not take part, so time moves on this thread's sleeps alone.
    while (!woke)
        clock.run_for(milliseconds(1));
    outsider.join();
    EXPECT_GE(clock.now(), seconds(30));
}

TEST(RealClock, WaitEndsWhenTheConditionIsSetByAnotherThread) {
    RealClock clock;
    bool flag = false;
    ClockThread setter = clock.start_thread("setter", [&] { clock.update([&] { flag = true; }); });
    EXPECT_TRUE(clock.wait_for(
        seconds(10), [&] { return flag; }, "flag"));
    setter.join();
    EXPECT_TRUE(setter.finished());
}

TEST(RealClock, WaitOnAChannelEndsWhenTheChangeIsNotifiedToIt) {
    RealClock clock;
    WaitChannel channel;
    bool flag = false;
    ClockThread setter =
        clock.start_thread("setter", [&] { clock.update(channel, [&] { flag = true; }); });
    EXPECT_TRUE(clock.wait_until(
        channel, clock.now() + seconds(10), [&] { return flag; }, "flag"));
    setter.join();
}

// The blocking hook runs once, the first time a wait would sleep, and never for a wait that ends
// without sleeping. Here the hook itself makes the condition hold, so the wait that fired it ends
// at once on either clock.
struct BlockingHookCase {
    const char* name;
    bool ready_at_start;
    Nanos timeout;
    int hook_runs;
    bool wait_result;
};
const BlockingHookCase kBlockingHookCases[] = {
    {"condition already holds", true, seconds(10), 0, true},
    {"deadline already passed", false, Nanos(0), 0, false},
    {"wait would sleep", false, seconds(10), 1, true},
};

void ExpectBlockingHookCases(Clock& clock) {
    for (const BlockingHookCase& c : kBlockingHookCases) {
        SCOPED_TRACE(c.name);
        bool flag = c.ready_at_start;
        int runs = 0;
        ScopedBlockingHook hook([&] {
            ++runs;
            clock.update([&] { flag = true; });
        });
        EXPECT_EQ(clock.wait_for(
                      c.timeout, [&] { return flag; }, "flag"),
                  c.wait_result);
        EXPECT_EQ(runs, c.hook_runs);
        EXPECT_EQ(hook.fired(), c.hook_runs == 1);
    }
}

TEST(BlockingHook, RunsOnceWhenAWaitWouldSleepOnTheRealClock) {
    RealClock clock;
    ExpectBlockingHookCases(clock);
}

TEST(BlockingHook, RunsOnceWhenAWaitWouldSleepOnTheVirtualClock) {
    VirtualClock clock;
    ExpectBlockingHookCases(clock);
    EXPECT_EQ(clock.now(), Nanos(0));  // no wait slept
    // Once run, a later sleep in the same scope does not run it again; the inner scope's hook is
    // the thread's while it lasts, and the outer one is back after it.
    int outer_runs = 0;
    int inner_runs = 0;
    ScopedBlockingHook outer([&] { ++outer_runs; });
    {
        ScopedBlockingHook inner([&] { ++inner_runs; });
        clock.sleep_for(milliseconds(5));
        clock.sleep_for(milliseconds(5));
    }
    clock.sleep_for(milliseconds(5));
    clock.sleep_for(milliseconds(5));
    EXPECT_EQ(inner_runs, 1);
    EXPECT_EQ(outer_runs, 1);
    EXPECT_EQ(clock.now(), milliseconds(20));
}

}  // namespace
}  // namespace qvx
