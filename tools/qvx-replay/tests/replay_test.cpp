// Whole traces through qvx-replay: the output lines, the counters and malformed lines.
#include "tools/qvx-replay/replay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/engine_config.h"
#include "tools/qvx-replay/config_names.h"

namespace replay {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Everything a run leaves behind: the exit status and the full text written to each stream.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Feeds the whole trace from a string, so each test sees exactly what RunReplay printed and
// returned.
Result Replay(const std::string& trace) {
    std::istringstream in(trace);
    std::ostringstream out, err;
    const int status = RunReplay(in, out, err);
    return {status, out.str(), err.str()};
}

// Each report is held until the next header arrives, so the touch-down with its beep appears only
// when the second report comes in, and the lift-off report releases the second position before its
// own event.
TEST(Replay, DefaultConfigurationTouchStreamLiftOff) {
    const Result r = Replay(
        "# default: touch mode 1, dead zone 4, full extent, click at touch-down\n"
        "bytes C0 00 08 00 08   # touch at (128, 128), held until the next header\n"
        "bytes C0 00 10 00 08   # touch-down passed on; (256, 128) held\n"
        "\n"
        "bytes 80 00 10 00 08   # stream passed on; lift-off at (256, 128)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // X = (128 * 2098144 + 32768) >> 16 = 4098, Y = 65535 - 4098; X(256) = 8196.
    EXPECT_EQ(r.out,
              "pointer 1 1 4098 61437\n"
              "beep 1500 200\n"
              "pointer 2 1 8196 61437\n"
              "pointer 3 1 8196 61437\n"
              "counters touching=0 pressed=0 down1=1 down0=0 events=3 duplicates=0 held=1 "
              "liftoff_without_touch=0 synthesised=0\n");
}

TEST(Replay, DoubleClickSpeedIsGivenInMilliseconds) {
    // 110 ms is 2 ticks: after 3 ticks, leaving the area (0) presses at the touch-down point.
    const Result r = Replay(
        "config TouchMode=2 DoubleClickSpeed=110 DoubleClickHeight=0 TouchRange=0 "
        "Right=2047 Bottom=2047 AudibleClick=0 LiftOffTime=10\n"
        "bytes C0 00 08 00 08\n"
        "bytes C0 00 10 00 08\n"
        "tick 3\n"
        "bytes C0 00 18 00 08\n"
        "bytes 80 00 18 00 08\n");
    EXPECT_EQ(r.status, 0);
    // Right=2047 and Bottom=2047 leave the coordinates unscaled apart from the flip of Y: X stays
    // 128 and Y = 2047 - 128 = 1919.
    EXPECT_EQ(r.out,
              "pointer 1 1 128 1919\n"
              "pointer 3 1 128 1919\n"
              "pointer 1 1 128 1919\n"
              "pointer 2 1 256 1919\n"
              "pointer 2 1 384 1919\n"
              "pointer 3 1 384 1919\n"
              "counters touching=0 pressed=0 down1=1 down0=0 events=6 duplicates=0 held=0 "
              "liftoff_without_touch=0 synthesised=0\n");
}

// The 10-byte capture ends as reply 0 with its three bytes; the 4-byte one reports diag 3 when
// four bytes arrive and reply 1 only on its third tick; the last byte, with nothing armed, gives
// diag 2.
TEST(Replay, ReplyCaptureCompletesOverflowsAndTimesOut) {
    const Result r = Replay(
        "arm 10 1000\n"
        "bytes 01 30 0D\n"
        "arm 4 100      # room for 3 bytes; (100 + 54) / 55 + 1 = 3 ticks\n"
        "bytes 01 41 42 43\n"
        "tick 2\n"
        "tick\n"
        "reset          # ends the skip after the overflow\n"
        "bytes 01       # no command waits\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "reply 0 01 30 0D\n"
              "diag 3\n"
              "reply 1\n"
              "diag 2\n"
              "counters touching=0 pressed=0 down1=0 down0=0 events=0 duplicates=0 held=0 "
              "liftoff_without_touch=0 synthesised=0\n");
}

// The trailing E0 header releases the kind-0 touch-down at once; two ticks without a report
// synthesise the lift-off (synthesised=1), and the later lift-off report, arriving with nothing
// touching, gives diag 6 and liftoff_without_touch=1.
TEST(Replay, SynthesisedLiftOffAndCounters) {
    const Result r = Replay(
        "config Right=2047 Bottom=2047 AudibleClick=3 AudibleFreq=800 AudibleDuration=50\n"
        "bytes E0 00 08 00 08 E0   # kind 0 touch-down at (128, 128): bypasses the mode\n"
        "tick 2                    # lift-off time 2: synthesised\n"
        "reset                     # drops the report the last header began\n"
        "bytes 80 00 08 00 08      # lift-off while not touching\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "pointer 1 0 128 1919\n"
              "pointer 3 0 128 1919\n"
              "diag 6\n"
              "counters touching=0 pressed=0 down1=0 down0=1 events=2 duplicates=0 held=0 "
              "liftoff_without_touch=1 synthesised=1\n");
}

TEST(Replay, MalformedLineStopsWithItsNumber) {
    const Result r = Replay(
        "config Right=2047 Bottom=2047\n"
        "bytes C0 00 08 00 08 C0\n"
        "# fine\n"
        "bytes 80 00 ZZ\n"
        "bytes 00 08 00 08\n");
    EXPECT_EQ(r.status, kExitMalformed);
    EXPECT_EQ(r.out, "pointer 1 1 128 1919\nbeep 1500 200\n") << "nothing for line 4 or after";
    EXPECT_THAT(r.err, HasSubstr("line 4"));
}

// A negative tick count is refused before anything runs, and the valid second line is not replayed
// either.
TEST(Replay, MalformedFirstLinePrintsNothing) {
    const Result r = Replay("tick -3\ntick\n");
    EXPECT_EQ(r.status, kExitMalformed);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("line 1"));
}

// double_click_ticks truncates: 500 ms is about 9.09 ticks of 55 ms and is stored as 9.
TEST(ReplayConfig, DefaultsMatchTheRegistryDefaults) {
    const engine::EngineConfig c = DefaultReplayConfig();
    EXPECT_EQ(c.touch_mode, 1);
    EXPECT_EQ(c.jitter_range, 4);
    EXPECT_EQ(c.x_is_horizontal, 1);
    EXPECT_EQ(c.extent_left_right, 0xFFFF0000u);
    EXPECT_EQ(c.extent_top_bottom, 0xFFFF0000u);
    EXPECT_EQ(c.click_at_touchdown, 1);
    EXPECT_EQ(c.click_at_liftoff, 0);
    EXPECT_EQ(c.double_click_ticks, 9);  // 500 / 55
    EXPECT_EQ(c.liftoff_ticks, 2);
    EXPECT_EQ(c.touchdown_press_ticks, 2);
    EXPECT_EQ(c.liftoff_press_ticks, 2);
}

// Left takes the low half of extent_left_right: 0x12345 keeps 0x2345, giving 0xFFFF2345. Bottom,
// looked up in lower case, takes the high half of extent_top_bottom: -1 keeps 0xFFFF, which leaves
// the default unchanged.
TEST(ReplayConfig, ExtentHalvesKeepTheirLow16Bits) {
    engine::EngineConfig c = DefaultReplayConfig();
    FindConfigField("Left")->set(c, 0x12345);
    FindConfigField("bottom")->set(c, -1);
    EXPECT_EQ(c.extent_left_right, 0xFFFF2345u);
    EXPECT_EQ(c.extent_top_bottom, 0xFFFF0000u);
}

}  // namespace
}  // namespace replay
