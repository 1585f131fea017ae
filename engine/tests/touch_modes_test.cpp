// Touch modes: what each mode emits for touch-down, stream and lift-off, with the steady time,
// the double-click area and time, the timed presses and the clicks. The test configuration
// maps H straight to X and V to Y = 2047 - V, so "pointer 1 1 100 1947" is a press at H 100,
// V 100.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/tests/engine_recorder.h"
#include "engine/tests/named_case.h"
#include "engine/tests/touch_script.h"
#include "engine/touch_engine.h"

namespace engine {
namespace {

using testing::PrintTo;

using ::testing::ElementsAreArray;
using testing::EngineRecorder;
using testing::lift;
using testing::run_script;
using testing::ScriptStep;
using testing::ticks;
using testing::touch;

struct ModeCase {
    const char* name;
    std::function<void(EngineConfig&)> configure;
    std::vector<ScriptStep> script;
    std::vector<std::string> expected;
};

class TouchModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TouchModes, EmitEvents) {
    const ModeCase& c = GetParam();
    EngineConfig config = testing::readable_config();
    c.configure(config);
    EngineRecorder recorder;
    TouchEngine engine;
    ASSERT_TRUE(engine.set_up(recorder.callbacks(), config));
    run_script(engine, c.script);
    EXPECT_THAT(recorder.lines(), ElementsAreArray(c.expected));
}

auto mode(std::int32_t m) {
    return [m](EngineConfig& c) { c.touch_mode = m; };
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, TouchModes,
    ::testing::Values(
        // Mode 0, steady time 4: resting inside the area, the first stream report after the
        // fifth tick presses at the touch-down point and drags.
        ModeCase{"SteadyPressAfterSteadyTime",
                 mode(0),
                 {touch(100, 100), ticks(4), touch(101, 100), ticks(1), touch(102, 101),
                  touch(103, 101), lift(103, 101)},
                 {"pointer 4 1 100 1947", "pointer 4 1 101 1947", "pointer 1 1 100 1947",
                  "pointer 2 1 102 1946", "pointer 2 1 103 1946", "pointer 3 1 103 1946"}},
        // Lifting before the steady time gives a press and a release at the lift-off point.
        ModeCase{"SteadyPressLiftedEarly",
                 mode(0),
                 {touch(100, 100), ticks(2), touch(102, 100), lift(103, 100)},
                 {"pointer 4 1 100 1947", "pointer 4 1 102 1947", "pointer 1 1 103 1947",
                  "pointer 3 1 103 1947"}},
        // Leaving the area (4) restarts the steady wait at the new point.
        ModeCase{"SteadyPressRestartsOutsideArea",
                 mode(0),
                 {touch(100, 100), ticks(5), touch(110, 100), touch(111, 100), ticks(5),
                  touch(112, 100)},
                 {"pointer 4 1 100 1947", "pointer 4 1 110 1947", "pointer 4 1 111 1947",
                  "pointer 1 1 110 1947", "pointer 2 1 112 1947"}},
        ModeCase{"FollowPressed",
                 mode(1),
                 {touch(100, 100), touch(150, 200), lift(150, 200)},
                 {"pointer 1 1 100 1947", "pointer 2 1 150 1847", "pointer 3 1 150 1847"}},
        // Mode 2: an immediate click; moving out of the area before the double-click time (9)
        // gives moves, after it a press at the touch-down point and a drag.
        ModeCase{"ClickThenDrag",
                 mode(2),
                 {touch(100, 100), touch(102, 100), touch(120, 100), ticks(10), touch(130, 100),
                  touch(140, 100), lift(140, 100)},
                 {"pointer 1 1 100 1947", "pointer 3 1 100 1947", "pointer 4 1 102 1947",
                  "pointer 4 1 120 1947", "pointer 1 1 100 1947", "pointer 2 1 130 1947",
                  "pointer 2 1 140 1947", "pointer 3 1 140 1947"}},
        ModeCase{"ClickThenDragInsideAreaOnlyMoves",
                 mode(2),
                 {touch(100, 100), ticks(20), touch(104, 96), lift(104, 96)},
                 {"pointer 1 1 100 1947", "pointer 3 1 100 1947", "pointer 4 1 104 1951"}},
        ModeCase{"ClickOnly",
                 mode(3),
                 {touch(100, 100), touch(300, 300), lift(300, 300)},
                 {"pointer 1 1 100 1947", "pointer 3 1 100 1947"}},
        // Mode 4, press time 2: released at the first tick at which ticks since down is 3.
        ModeCase{"PressAtTouchdownReleasedByTick",
                 mode(4),
                 {touch(100, 100), touch(300, 300), lift(300, 300), ticks(2), ticks(1)},
                 {"pointer 1 1 100 1947", "pointer 3 1 100 1947"}},
        // A second touch-down before the press time ends releases first. The reference point
        // already holds the new touch-down's position, so the release goes there.
        ModeCase{"PressAtTouchdownRepressed",
                 mode(4),
                 {touch(100, 100), lift(100, 100), ticks(1), touch(200, 100)},
                 {"pointer 1 1 100 1947", "pointer 3 1 200 1947", "pointer 1 1 200 1947"}},
        // Mode 5: follows with moves, presses at the last point on lift-off, the tick releases.
        ModeCase{"PressAtLiftoff",
                 mode(5),
                 {touch(100, 100), touch(150, 100), lift(150, 100), ticks(2), ticks(1)},
                 {"pointer 4 1 100 1947", "pointer 4 1 150 1947", "pointer 1 1 150 1947",
                  "pointer 3 1 150 1947"}},
        // A touch mode outside 0..5 emits nothing, but still clicks.
        ModeCase{"UnknownModeOnlyClicks",
                 [](EngineConfig& c) {
                     c.touch_mode = 6;
                     c.click_at_touchdown = 1;
                 },
                 {touch(100, 100), touch(200, 200), lift(200, 200)},
                 {"beep 1500 200"}},
        // Kind 0 with PenLFinger 0 bypasses mode 2: press, drag, release, no click.
        ModeCase{"KindZeroBypassesTouchMode",
                 [](EngineConfig& c) {
                     c.touch_mode = 2;
                     c.click_at_touchdown = 1;
                     c.click_at_liftoff = 1;
                 },
                 {touch(100, 100, 0), touch(150, 100, 0), lift(150, 100, 0)},
                 {"pointer 1 0 100 1947", "pointer 2 0 150 1947", "pointer 3 0 150 1947"}},
        // With PenLFinger 1 kind 0 goes through the touch mode, with its kind.
        ModeCase{"KindZeroPassesWithPenLFinger",
                 [](EngineConfig& c) {
                     c.touch_mode = 2;
                     c.kind_passes = 1;
                 },
                 {touch(100, 100, 0), lift(100, 100, 0)},
                 {"pointer 1 0 100 1947", "pointer 3 0 100 1947"}},
        // Mode 3 never bypasses.
        ModeCase{"KindZeroInClickOnlyMode",
                 mode(3),
                 {touch(100, 100, 0), touch(150, 100, 0)},
                 {"pointer 1 0 100 1947", "pointer 3 0 100 1947"}},
        // Within ±R of the anchor a report is held at the anchor, so the drag is a duplicate.
        ModeCase{
            "DeadZoneHoldsAtAnchor",
            [](EngineConfig& c) { c.jitter_range = 4; },
            {touch(100, 100), touch(104, 96), touch(105, 100), touch(107, 103), lift(108, 100)},
            {"pointer 1 1 100 1947", "pointer 2 1 105 1947", "pointer 3 1 105 1947"}},
        // The lift-off time runs out two ticks after the last report: a lift-off at the last
        // emitted point with the last kind.
        ModeCase{"SynthesisedLiftOff",
                 [](EngineConfig& c) {
                     c.liftoff_ticks = 2;
                     c.click_at_liftoff = 1;
                 },
                 {touch(100, 100), touch(120, 100), ticks(1), ticks(1), ticks(3)},
                 {"pointer 1 1 100 1947", "pointer 2 1 120 1947", "pointer 3 1 120 1947",
                  "beep 1500 200"}},
        ModeCase{"LiftOffTimeZeroEndsAtFirstTick",
                 [](EngineConfig& c) { c.liftoff_ticks = 0; },
                 {touch(100, 100), ticks(1), touch(110, 100), ticks(1)},
                 {"pointer 1 1 100 1947", "pointer 3 1 100 1947", "pointer 1 1 110 1947",
                  "pointer 3 1 110 1947"}},
        ModeCase{"LiftOffWhileNotTouching", mode(1), {lift(100, 100)}, {"diag 6"}},
        // A move to the last emitted point is dropped; a press there is not.
        ModeCase{"DuplicatesDropped",
                 mode(5),
                 {touch(100, 100), touch(100, 100), lift(100, 100)},
                 {"pointer 4 1 100 1947", "pointer 1 1 100 1947"}}),
    [](const auto& p) { return std::string(p.param.name); });

// AudibleClick 3: a click at touch-down and another at lift-off, in every mode.
class ClickInEveryMode : public ::testing::TestWithParam<int> {};

TEST_P(ClickInEveryMode, ClicksAtTouchdownAndLiftoff) {
    EngineConfig config = testing::readable_config();
    config.touch_mode = GetParam();
    config.click_at_touchdown = 1;
    config.click_at_liftoff = 1;
    EngineRecorder recorder;
    TouchEngine engine;
    ASSERT_TRUE(engine.set_up(recorder.callbacks(), config));
    run_script(engine, {touch(100, 100), touch(300, 300), lift(300, 300)});
    std::vector<std::string> beeps;
    for (const std::string& line : recorder.lines()) {
        if (line.starts_with("beep")) beeps.push_back(line);
    }
    EXPECT_THAT(beeps, ElementsAreArray({"beep 1500 200", "beep 1500 200"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, ClickInEveryMode, ::testing::Range(0, 6));

TEST(TouchModeCounters, CountTouchdownsEventsHoldsAndDuplicates) {
    EngineConfig config = testing::readable_config();
    config.jitter_range = 4;
    EngineRecorder recorder;
    TouchEngine engine;
    ASSERT_TRUE(engine.set_up(recorder.callbacks(), config));
    run_script(engine, {touch(100, 100), touch(102, 102), lift(102, 102), touch(500, 500, 0),
                        lift(500, 500, 0), lift(500, 500), ticks(30)});
    const EngineCounters& n = engine.counters();
    EXPECT_EQ(n.touchdowns_kind1, 1u);
    EXPECT_EQ(n.touchdowns_kind0, 1u);
    EXPECT_EQ(n.held, 3u) << "the stream report and the two lift-offs";
    EXPECT_EQ(n.duplicates, 1u) << "the held drag";
    EXPECT_EQ(n.events, 4u) << "press, release, press, release";
    EXPECT_EQ(n.liftoffs_without_touch, 1u);
    EXPECT_EQ(n.synthesised_liftoffs, 0u);
    EXPECT_EQ(n.diagnostic(Diagnostic::liftoff_without_touch), 1u);
    const EngineStatus status = engine.status();
    EXPECT_FALSE(status.touching);
    EXPECT_EQ(status.touchdowns_kind1, 1u);
    EXPECT_EQ(status.touchdowns_kind0, 1u);
}

}  // namespace
}  // namespace engine
