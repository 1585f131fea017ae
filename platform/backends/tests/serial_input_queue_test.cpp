// The input queue's read rules on the virtual clock: reads completing by count, by the total or
// interval time-out, at once, on the first byte, or by cancel; queueing, purging and overruns;
// and waking its time-out thread on the real clock.
#include "platform/backends/serial_input_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qvx::backends {
namespace {

using std::chrono::milliseconds;

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct Completed {
    NTSTATUS status;
    std::string bytes;
    std::int64_t at_ms;
};

class InputQueueTest : public ::testing::Test {
  protected:
    // Issues a read whose completion is recorded with the virtual time it happened at.
    SerialInputQueue::ReadId Read(std::size_t count) {
        return queue.read(count, [this](SerialReadResult result) {
            const auto at = std::chrono::duration_cast<milliseconds>(clock.now()).count();
            clock.update([&] { completed.push_back({result.status, Text(result.bytes), at}); });
        });
    }
    // Waits (in virtual time, up to an hour) for the n-th completion.
    std::optional<Completed> WaitFor(std::size_t n) {
        if (!clock.run_until([&] { return completed.size() >= n; }, std::chrono::hours(1))) {
            return std::nullopt;
        }
        auto held = clock.lock();
        return completed[n - 1];
    }

    VirtualClock clock;
    SerialInputQueue queue{clock, 16};
    std::vector<Completed> completed;  // guarded by the clock's lock
};

struct Arrival {
    std::int64_t at_ms;
    std::string bytes;
};

struct ReadCase {
    const char* name;
    SerialTimeouts timeouts;  // interval, total multiplier, total constant (ms)
    std::string queued_before;
    std::size_t count;
    std::vector<Arrival> arrivals;
    NTSTATUS status;
    std::string bytes;
    std::int64_t done_at_ms;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint32_t kMax = kTimeoutMax;

const ReadCase kReadCases[] = {
    {"AllZeroWaitsForTheWholeCount",
     {0, 0, 0},
     "",
     3,
     {{10, "ab"}, {500, "c"}},
     STATUS_SUCCESS,
     "abc",
     500},
    {"AllZeroTakesQueuedBytesFirst", {0, 0, 0}, "xy", 3, {{70, "z"}}, STATUS_SUCCESS, "xyz", 70},
    {"CountReachedBeforeTheTotalTimeout",
     {0, 10, 100},
     "",
     2,
     {{20, "ab"}},
     STATUS_SUCCESS,
     "ab",
     20},
    // 4 bytes x 10 ms + 100 ms = 140 ms.
    {"TotalTimeoutIsMultiplierTimesCountPlusConstant",
     {0, 10, 100},
     "",
     4,
     {{20, "ab"}},
     STATUS_TIMEOUT,
     "ab",
     140},
    {"TotalTimeoutWithNothingReceived", {0, 0, 250}, "", 1, {}, STATUS_TIMEOUT, "", 250},
    // The gap after 'b' (at 40 ms) exceeds 50 ms at 90 ms, before 'c' arrives at 100 ms.
    {"IntervalTimeoutEndsTheReadAfterAGap",
     {50, 0, 0},
     "",
     10,
     {{10, "a"}, {40, "b"}, {100, "c"}},
     STATUS_TIMEOUT,
     "ab",
     90},
    {"IntervalTimeoutStartsOnlyWithTheFirstByte",
     {50, 0, 0},
     "",
     10,
     {{1000, "a"}},
     STATUS_TIMEOUT,
     "a",
     1050},
    {"IntervalCountsFromQueuedBytesTakenAtTheStart",
     {50, 0, 0},
     "ab",
     10,
     {},
     STATUS_TIMEOUT,
     "ab",
     50},
    // Bytes every 30 ms never leave a 50 ms gap; the 200 ms total ends the read with six.
    {"TotalTimeoutWinsOverASteadyTrickle",
     {50, 0, 200},
     "",
     10,
     {{30, "a"}, {60, "b"}, {90, "c"}, {120, "d"}, {150, "e"}, {180, "f"}, {210, "g"}},
     STATUS_TIMEOUT,
     "abcdef",
     200},
    {"MaxIntervalAloneReturnsWhatIsQueued", {kMax, 0, 0}, "xy", 5, {}, STATUS_SUCCESS, "xy", 0},
    {"MaxIntervalAloneReturnsNothingAtOnce",
     {kMax, 0, 0},
     "",
     5,
     {{10, "a"}},
     STATUS_SUCCESS,
     "",
     0},
    {"ReturnOnAnyGivesTheFirstRunOfBytes",
     {kMax, kMax, 300},
     "",
     5,
     {{120, "ab"}, {130, "c"}},
     STATUS_SUCCESS,
     "ab",
     120},
    {"ReturnOnAnyGivesQueuedBytesAtOnce", {kMax, kMax, 300}, "x", 5, {}, STATUS_SUCCESS, "x", 0},
    {"ReturnOnAnyTimesOutEmpty", {kMax, kMax, 300}, "", 5, {}, STATUS_TIMEOUT, "", 300},
    {"CountZeroCompletesAtOnce", {0, 0, 0}, "ab", 0, {}, STATUS_SUCCESS, "", 0},
};

class ReadRules : public InputQueueTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRules, CompletesAsThePlatformDoes) {
    const ReadCase& c = GetParam();
    ASSERT_TRUE(queue.set_timeouts(c.timeouts).ok());
    queue.deliver(Bytes(c.queued_before));
    ClockThread line = clock.start_thread("line", [&] {
        for (const Arrival& arrival : c.arrivals) {
            clock.sleep_until(milliseconds(arrival.at_ms));
            queue.deliver(Bytes(arrival.bytes));
        }
    });
    Read(c.count);
    const auto done = WaitFor(1);
    line.join();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, c.status);
    EXPECT_EQ(done->bytes, c.bytes);
    EXPECT_EQ(done->at_ms, c.done_at_ms);
}

INSTANTIATE_TEST_SUITE_P(SerialInputQueue, ReadRules, ::testing::ValuesIn(kReadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(InputQueueTest, AllZeroTimeoutsNeverCompleteShortAndCancelReturnsWhatArrived) {
    const auto id = Read(3);
    queue.deliver(Bytes("ab"));
    clock.run_for(std::chrono::hours(24));
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(queue.cancel(id));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].status, STATUS_CANCELLED);
    EXPECT_EQ(completed[0].bytes, "ab");
    EXPECT_FALSE(queue.cancel(id));  // already completed
}

TEST_F(InputQueueTest, ReadsAreServedInOrderEachTimedFromWhenItBecomesCurrent) {
    ASSERT_TRUE(queue.set_timeouts({0, 0, 100}).ok());
    Read(2);
    Read(1);
    clock.run_for(milliseconds(10));
    queue.deliver(Bytes("a"));
    // The first read times out at 100 ms with 'a'; the second starts then and ends at 200 ms.
    const auto first = WaitFor(1);
    const auto second = WaitFor(2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->at_ms, 100);
    EXPECT_EQ(first->bytes, "a");
    EXPECT_EQ(second->at_ms, 200);
    EXPECT_EQ(second->status, STATUS_TIMEOUT);
}

TEST_F(InputQueueTest, ARunOfBytesIsSplitAcrossPendingReadsInOrder) {
    Read(2);
    Read(1);
    queue.deliver(Bytes("xyzw"));
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].bytes, "xy");
    EXPECT_EQ(completed[1].bytes, "z");
    EXPECT_EQ(queue.amount_in_queue(), 1u);  // 'w' waits for the next read
}

TEST_F(InputQueueTest, CancellingTheCurrentReadStartsTheNextOne) {
    ASSERT_TRUE(queue.set_timeouts({0, 0, 100}).ok());
    const auto first = Read(1);
    Read(1);
    clock.run_for(milliseconds(40));
    EXPECT_TRUE(queue.cancel(first));
    const auto second = WaitFor(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(completed[0].status, STATUS_CANCELLED);
    EXPECT_EQ(second->status, STATUS_TIMEOUT);
    EXPECT_EQ(second->at_ms, 140);  // 40 ms + its own 100 ms
}

TEST_F(InputQueueTest, ReceiveAbortCancelsEveryPendingRead) {
    Read(4);
    Read(4);
    queue.deliver(Bytes("ab"));
    queue.cancel_all();
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].status, STATUS_CANCELLED);
    EXPECT_EQ(completed[0].bytes, "ab");
    EXPECT_EQ(completed[1].status, STATUS_CANCELLED);
    EXPECT_EQ(completed[1].bytes, "");
}

TEST_F(InputQueueTest, AHandlerThatIssuesTheNextReadSeesBytesInOrder) {
    std::string seen;
    std::function<void(SerialReadResult)> loop = [&](SerialReadResult result) {
        seen += Text(result.bytes);
        if (seen.size() < 3) queue.read(1, loop);
    };
    queue.read(1, loop);
    queue.deliver(Bytes("abc"));
    EXPECT_EQ(seen, "abc");
    EXPECT_EQ(queue.amount_in_queue(), 0u);
}

TEST_F(InputQueueTest, QueueCountsClearsAndOverruns) {
    queue.deliver(Bytes("0123456789"));
    EXPECT_EQ(queue.amount_in_queue(), 10u);
    queue.clear();
    EXPECT_EQ(queue.amount_in_queue(), 0u);
    // The queue holds 16 bytes; of 20, the last 4 are lost.
    queue.deliver(Bytes("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(queue.amount_in_queue(), 16u);
    EXPECT_EQ(queue.overrun_count(), 4u);
    Read(20);
    EXPECT_EQ(queue.amount_in_queue(), 0u);
    queue.cancel_all();
    EXPECT_EQ(completed.back().bytes, "ABCDEFGHIJKLMNOP");
}

TEST_F(InputQueueTest, QueueSizeRequestsOnlyGrowTheQueue) {
    queue.request_capacity(8);
    EXPECT_EQ(queue.capacity(), 16u);
    queue.request_capacity(1024);
    EXPECT_EQ(queue.capacity(), 1024u);
}

TEST_F(InputQueueTest, TimeoutsAreKeptAndTheAllMaximumCombinationIsRefused) {
    const SerialTimeouts set{10, 20, 30, 40, 50};
    ASSERT_TRUE(queue.set_timeouts(set).ok());
    EXPECT_EQ(queue.set_timeouts({kMax, kMax, kMax, 0, 0}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(queue.timeouts(), set);
}

// On the real clock the time-out thread sleeps until a deadline comes earlier than the one it
// waits for: a read issued while none is pending, and a byte whose interval time-out ends the read
// before its total time-out.
TEST(SerialInputQueueOnTheRealClock, EarlierDeadlinesWakeTheTimeOutThread) {
    RealClock clock;
    SerialInputQueue queue(clock);
    std::vector<SerialReadResult> results;  // guarded by the clock's lock
    auto record = [&](SerialReadResult result) {
        clock.update([&] { results.push_back(std::move(result)); });
    };
    auto wait_for_results = [&](std::size_t n) {
        return clock.wait_for(
            std::chrono::seconds(30), [&] { return results.size() >= n; }, "results");
    };
    ASSERT_TRUE(queue.set_timeouts({0, 0, 1}).ok());
    queue.read(1, record);
    ASSERT_TRUE(wait_for_results(1));
    EXPECT_EQ(results[0].status, STATUS_TIMEOUT);

    ASSERT_TRUE(queue.set_timeouts({1, 0, 60'000}).ok());
    queue.read(3, record);
    queue.deliver(Bytes("a"));
    ASSERT_TRUE(wait_for_results(2));
    EXPECT_EQ(results[1].status, STATUS_TIMEOUT);
    EXPECT_EQ(Text(results[1].bytes), "a");
}

TEST(SerialInputQueueLifetime, DestroyingTheQueueCancelsPendingReads) {
    VirtualClock clock;
    std::vector<NTSTATUS> statuses;
    {
        SerialInputQueue queue(clock);
        queue.read(1, [&](SerialReadResult result) { statuses.push_back(result.status); });
    }
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], STATUS_CANCELLED);
}

}  // namespace
}  // namespace qvx::backends
