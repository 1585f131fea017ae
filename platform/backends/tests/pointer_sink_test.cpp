// The recorder, button words, held buttons, and the chooser falling back to the recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/pointer_sink_chooser.h"
#include "platform/backends/recording_pointer_sink.h"

namespace qvx::backends {
namespace {

// Absolute coordinates on the virtual desktop, the flags that every record in these tests carries.
constexpr std::uint16_t kAbs = kPointerAbsolute | kPointerVirtualDesktop;

TEST(DescribeButtons, NamesEachFlagInOrder) {
    EXPECT_EQ(DescribeButtons(0), "none");
    EXPECT_EQ(DescribeButtons(kLeftButtonDown), "left-down");
    EXPECT_EQ(DescribeButtons(kRightButtonUp | kLeftButtonUp), "left-up right-up");
    // 0xF sets all four button flags; names always come in this fixed bit order, whatever order
    // the flags were combined in.
    EXPECT_EQ(DescribeButtons(0xF), "left-down left-up right-down right-up");
}

// Expected held state is given as left, then right, with the flags that would release whatever is
// still held.
struct HeldCase {
    const char* name;
    std::vector<std::uint16_t> button_flags;  // one record's flags each, in order
    HeldButtons held;
    std::uint16_t release;
};

// Records with no button flags, like the drag, keep the held state; a down and an up in one record
// leave the button released.
const HeldCase kHeldCases[] = {
    {"NothingYet", {}, {false, false}, 0},
    {"LeftPressed", {kLeftButtonDown}, {true, false}, kLeftButtonUp},
    {"LeftPressedThenDragged", {kLeftButtonDown, 0, 0}, {true, false}, kLeftButtonUp},
    {"LeftReleased", {kLeftButtonDown, 0, kLeftButtonUp}, {false, false}, 0},
    {"RightPressed", {kRightButtonDown}, {false, true}, kRightButtonUp},
    {"BothPressed",
     {kLeftButtonDown, kRightButtonDown},
     {true, true},
     kLeftButtonUp | kRightButtonUp},
    {"ClickInOneRecord", {kLeftButtonDown | kLeftButtonUp}, {false, false}, 0},
    {"RightReleasedLeftStillHeld",
     {kLeftButtonDown, kRightButtonDown, kRightButtonUp},
     {true, false},
     kLeftButtonUp},
};

class HeldButtonsCases : public ::testing::TestWithParam<HeldCase> {};

// Applies every record's flags in sequence, then checks both the held state and the release flags
// derived from it.
TEST_P(HeldButtonsCases, FollowTheRecordsFlags) {
    HeldButtons held;
    for (const std::uint16_t flags : GetParam().button_flags)
        held.Apply(flags);
    EXPECT_EQ(held, GetParam().held);
    EXPECT_EQ(held.ReleaseFlags(), GetParam().release);
}

INSTANTIATE_TEST_SUITE_P(HeldButtons, HeldButtonsCases, ::testing::ValuesIn(kHeldCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RecordingPointerSink, KeepsEveryRecordAndPrintsALineForEach) {
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream collects everything written to echo in a growing buffer; text and size are
    // final only after fclose, and the buffer must be freed.
    std::FILE* echo = ::open_memstream(&text, &size);
    ASSERT_NE(echo, nullptr);
    {
        RecordingPointerSink sink(nullptr, echo);
        // Fields are positioning flags, button flags, x and y.
        sink.deliver({kAbs, kLeftButtonDown, 32768, 100});
        sink.deliver({kAbs, kLeftButtonUp, 32768, 100});
        ASSERT_EQ(sink.count(), 2u);
        EXPECT_EQ(sink.records()[0], (PointerRecord{kAbs, kLeftButtonDown, 32768, 100}));
        EXPECT_EQ(sink.records()[1].button_flags, kLeftButtonUp);
    }
    std::fclose(echo);
    EXPECT_EQ(std::string(text, size),
              "pointer at x=32768 y=100 buttons=left-down\n"
              "pointer at x=32768 y=100 buttons=left-up\n");
    std::free(text);
}

TEST(RecordingPointerSink, ARecordWakesAWaitOnTheClock) {
    RealClock clock;
    RecordingPointerSink sink(&clock);
    // A second thread delivers the record, so the wait can succeed only if deliver wakes waiters
    // on the clock rather than the predicate merely being polled once.
    std::thread sender([&] { sink.deliver({kAbs, 0, 1, 2}); });
    EXPECT_TRUE(clock.wait_for(
        std::chrono::seconds(20), [&] { return sink.count() == 1; }, "record"));
    sender.join();
}

TEST(ChoosePointerSink, FallsBackToTheRecorderNamingWhyTheOthersWerePassedOver) {
    PointerSinkOptions options;
    // With uinput not wanted and no display, both real sinks are passed over, and the reason must
    // give a cause for each.
    options.try_uinput = false;
    options.display = "";
    PointerSinkChoice choice = ChoosePointerSink(options);
    EXPECT_EQ(choice.sink->name(), "recorder");
    EXPECT_NE(choice.reason.find("uinput not wanted"), std::string::npos) << choice.reason;
    EXPECT_NE(choice.reason.find("no X display"), std::string::npos) << choice.reason;

    options.display = ":32767";  // no server listens there
    choice = ChoosePointerSink(options);
    EXPECT_EQ(choice.sink->name(), "recorder");
    // The failing display name is quoted in the reason.
    EXPECT_NE(choice.reason.find("':32767' does not open"), std::string::npos) << choice.reason;
}

}  // namespace
}  // namespace qvx::backends
