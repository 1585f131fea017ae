// TouchEngine set-up, decoding into the touch modes, the tick, re-entry, reset and apply.
#include "engine/touch_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/tests/engine_recorder.h"
#include "engine/tests/touch_script.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::EngineRecorder;
using ::testing::IsEmpty;
using testing::lift;
using testing::run_script;
using testing::ticks;
using testing::touch;

// A touch report (0xC0 header) and a lift report (0x80 header). The recorded lines show both at H
// 128 and V 128, which the readable config maps to Y 2047 - 128 = 1919.
constexpr std::array<std::uint8_t, 5> kTouchAt128{0xC0, 0x00, 0x08, 0x00, 0x08};
constexpr std::array<std::uint8_t, 5> kLiftAt128{0x80, 0x00, 0x08, 0x00, 0x08};

struct EngineFixture : ::testing::Test {
    EngineRecorder recorder;
    TouchEngine engine;
    EngineConfig config = testing::readable_config();

    // Every fixture test starts with a set-up engine. Tests that need other settings change config
    // and call apply().
    void SetUp() override { ASSERT_TRUE(engine.set_up(recorder.callbacks(), config)); }
};

// Without a diagnostic callback, set_up fails. The engine then stays silent even when fed reports
// and ticks, and it does not count the decode calls as completions.
TEST(TouchEngineSetUp, WithoutDiagnosticHookStaysIdleAndSilent) {
    EngineRecorder recorder;
    EngineCallbacks callbacks = recorder.callbacks();
    callbacks.diagnostic = nullptr;
    TouchEngine engine;
    EXPECT_FALSE(engine.set_up(callbacks, testing::readable_config()));
    engine.decode(kTouchAt128);
    engine.decode(kLiftAt128);
    engine.tick();
    EXPECT_THAT(recorder.lines(), IsEmpty());
    EXPECT_EQ(engine.counters().read_completions, 0u);
}

// A missing pointer or beep callback makes set_up fail and report "diag 1" once. The report and
// tick that follow add nothing.
TEST(TouchEngineSetUp, WithoutPointerOrBeepReportsDiagnosticOneAndStaysIdle) {
    for (const bool drop_pointer : {true, false}) {
        EngineRecorder recorder;
        EngineCallbacks callbacks = recorder.callbacks();
        if (drop_pointer) {
            callbacks.pointer = nullptr;
        } else {
            callbacks.beep = nullptr;
        }
        TouchEngine engine;
        EXPECT_FALSE(engine.set_up(callbacks, testing::readable_config()));
        engine.report(100, 100, true, 1);
        engine.tick();
        EXPECT_THAT(recorder.lines(), ElementsAre("diag 1"));
        EXPECT_FALSE(engine.is_set_up());
    }
}

TEST_F(EngineFixture, DecodedReportsDriveTheTouchMode) {
    engine.decode(kTouchAt128);
    EXPECT_THAT(recorder.take(), IsEmpty()) << "the touch report waits for the next header";
    engine.decode(kLiftAt128);
    // The lift report's header releases the pending touch report, so both lines appear after the
    // second decode. Each of the two decode calls counts one completion, and together they carry
    // 10 bytes.
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 1 1 128 1919", "pointer 3 1 128 1919"));
    const EngineCounters& n = engine.counters();
    EXPECT_EQ(n.read_completions, 2u);
    EXPECT_EQ(n.bytes_received, 10u);
    EXPECT_EQ(n.reports_decoded, 2u);
}

TEST_F(EngineFixture, DecodingNothingIsNotACompletion) {
    // An empty span counts no completion.
    engine.decode({});
    EXPECT_EQ(engine.counters().read_completions, 0u);
}

TEST_F(EngineFixture, FramingDiagnosticsAreCountedAndReported) {
    // The 0x05 before any header is a stray byte. The second 0xC0 cuts off the report begun two
    // bytes earlier and starts a new one. The two diagnostics appear in that order.
    const std::vector<std::uint8_t> bytes{0x05, 0xC0, 0x00, 0xC0};
    engine.decode(bytes);
    EXPECT_THAT(recorder.take(), ElementsAre("diag 4", "diag 5"));
    EXPECT_EQ(engine.counters().diagnostic(Diagnostic::stray_byte), 1u);
    EXPECT_EQ(engine.counters().diagnostic(Diagnostic::broken_report), 1u);
}

TEST_F(EngineFixture, DecodeEnteredFromItsOwnCallbackDropsTheBytes) {
    // The touch is set first, so the lift report produces the release callback. That callback is
    // where the hook re-enters decode.
    engine.report(100, 100, true, 1);
    recorder.take();
    recorder.engine = &engine;
    recorder.on_pointer_hook = [](EngineRecorder& r) {
        // The hook clears itself first, so the nested decode happens only once. Its five bytes are
        // dropped with "diag 7", so bytes_received counts only the outer report and the decoder
        // ends at index 0.
        r.on_pointer_hook = nullptr;
        r.engine->decode(kTouchAt128);
    };
    engine.decode(kLiftAt128);
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 3 1 128 1919", "diag 7"));
    EXPECT_EQ(engine.counters().diagnostic(Diagnostic::reentered), 1u);
    EXPECT_EQ(engine.counters().bytes_received, 5u) << "the nested bytes were dropped";
    EXPECT_EQ(engine.decoder().index(), 0u);
}

TEST_F(EngineFixture, TickEnteredWhileRunningIsCountedAndStillRuns) {
    // Mode 5 with touch and lift leaves a timed press that expires on the third tick below. The
    // hook is installed only after the script, so it fires on that release.
    config.touch_mode = 5;
    engine.apply(config);
    run_script(engine, {touch(100, 100), lift(100, 100)});
    recorder.take();
    recorder.engine = &engine;
    recorder.on_pointer_hook = [](EngineRecorder& r) {
        r.on_pointer_hook = nullptr;
        r.engine->tick();
    };
    // Third tick: the press time (2) has passed; the release's callback ticks again.
    engine.tick();
    engine.tick();
    engine.tick();
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 3 1 100 1947", "diag 7"));
    EXPECT_EQ(engine.counters().tick_overlaps, 1u);
    EXPECT_EQ(engine.counters().diagnostic(Diagnostic::reentered), 1u);
    EXPECT_FALSE(engine.pressed());
}

TEST_F(EngineFixture, CaptureCountsDownInsteadOfLiftOffWatch) {
    // liftoff_ticks is cut to 2 so that a lift-off would fall within the capture. The report puts
    // the engine into touching, which the lift-off watch would otherwise end.
    config.liftoff_ticks = 2;
    engine.apply(config);
    engine.report(100, 100, true, 1);
    recorder.take();
    std::array<std::uint8_t, 10> reply{};
    engine.arm_capture(reply, 100);  // (100 + 54) / 55 + 1 = 3 ticks
    engine.tick();
    engine.tick();
    EXPECT_THAT(recorder.take(), IsEmpty()) << "no lift-off while a reply is awaited";
    engine.tick();
    // After the capture gives up with result given_up ("capture 1"), the lift-off watch resumes.
    // Two more ticks then produce the release.
    EXPECT_THAT(recorder.take(), ElementsAre("capture 1"));
    EXPECT_FALSE(engine.capture().active());
    EXPECT_EQ(engine.capture().result(), ReplyResult::given_up);
    engine.tick();
    engine.tick();
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 3 1 100 1947"));
}

TEST_F(EngineFixture, CompleteReplyEndsCapture) {
    std::array<std::uint8_t, 10> reply{};
    engine.arm_capture(reply, 1000);
    // A reply framed by 0x01 and 0x0D ends the capture with result 0. The captured bytes keep
    // their framing.
    const std::vector<std::uint8_t> bytes{0x01, '0', 0x0D};
    engine.decode(bytes);
    EXPECT_THAT(recorder.take(), ElementsAre("capture 0"));
    EXPECT_THAT(engine.capture().reply(), ElementsAre(0x01, '0', 0x0D));
}

TEST_F(EngineFixture, ResetKeepsTouchingAndPressed) {
    config.touch_mode = 0;
    engine.apply(config);
    // In mode 0, touching, waiting 5 ticks and then moving by one leaves the engine pressed. The
    // three bytes that follow form a partial report that reset() must discard.
    run_script(engine, {touch(100, 100), ticks(5), touch(101, 100)});
    ASSERT_TRUE(engine.pressed());
    engine.decode(std::vector<std::uint8_t>{0xC0, 0x00, 0x08});
    engine.reset();
    EXPECT_EQ(engine.decoder().index(), 0u);
    EXPECT_TRUE(engine.touching());
    EXPECT_TRUE(engine.pressed());
}

TEST_F(EngineFixture, ApplyKeepsTouchingAndPressedButChangesOutput) {
    run_script(engine, {touch(100, 100)});
    recorder.take();
    // Left moves to 1000 and the width stays 2047, so the scale stays at unit and H 200 maps to X
    // 1200. Touching survives apply(), so the next touch is a type-2 move rather than a new press.
    config.extent_left_right = pack_extent(1000, 3047);
    engine.apply(config);
    EXPECT_TRUE(engine.touching());
    run_script(engine, {touch(200, 100), lift(200, 100)});
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 2 1 1200 1947", "pointer 3 1 1200 1947"));
}

TEST_F(EngineFixture, EngineNotSetUpIgnoresTicksAndReports) {
    // A default-constructed engine that was never set up ignores reports and ticks, so its event
    // count stays 0.
    TouchEngine idle;
    idle.report(100, 100, true, 1);
    idle.tick();
    EXPECT_FALSE(idle.touching());
    EXPECT_EQ(idle.counters().events, 0u);
}

}  // namespace
}  // namespace engine
