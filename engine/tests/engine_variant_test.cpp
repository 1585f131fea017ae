// The engine's variant switches: the duplicate rule, the highest touch mode and timed presses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_variant.h"
#include "engine/tests/engine_recorder.h"
#include "engine/tests/touch_script.h"
#include "engine/touch_engine.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::EngineRecorder;
using testing::lift;
using testing::run_script;
using testing::ticks;
using testing::touch;

struct VariantFixture : ::testing::Test {
    EngineRecorder recorder;
    EngineConfig config = testing::readable_config();

    // Each call builds a fresh engine for the given variant, while the recorder and config persist
    // across calls. take() returns only this run's lines. click_at_touchdown adds the "beep 1500
    // 200" after the first pointer line, and readable_config maps V 100 to Y 2047 - 100 = 1947.
    std::vector<std::string> run(EngineVariant variant, std::int32_t mode,
                                 const std::vector<testing::ScriptStep>& script) {
        TouchEngine engine(variant);
        config.touch_mode = mode;
        config.click_at_touchdown = 1;
        EXPECT_TRUE(engine.set_up(recorder.callbacks(), config));
        run_script(engine, script);
        return recorder.take();
    }
};

// The variant here is default-constructed. The second touch at the same point produces no line, so
// only the press, the touch-down beep and the release are recorded.
TEST_F(VariantFixture, SerialRuleDropsADragToThePressPoint) {
    EXPECT_THAT(run({}, 1, {touch(100, 100), touch(100, 100), lift(100, 100)}),
                ElementsAre("pointer 1 1 100 1947", "beep 1500 200", "pointer 3 1 100 1947"));
}

TEST_F(VariantFixture, TypeRuleDropsOnlyTheSameTypeToTheSamePoint) {
    EngineVariant v;
    v.duplicate_rule = DuplicateRule::same_type_and_position;
    // Under same_type_and_position, the second touch still emits a type-2 line. The third touch
    // repeats both that type and that point, so it is dropped.
    EXPECT_THAT(run(v, 1, {touch(100, 100), touch(100, 100), touch(100, 100), lift(100, 100)}),
                ElementsAre("pointer 1 1 100 1947", "beep 1500 200", "pointer 2 1 100 1947",
                            "pointer 3 1 100 1947"));
}

TEST_F(VariantFixture, ModesAboveTheHighestAreInert) {
    EngineVariant v;
    v.highest_touch_mode = 3;
    // Mode 4 is above highest_touch_mode 3, so the engine emits no pointer lines at all. The
    // touch-down beep is still recorded.
    EXPECT_THAT(run(v, 4, {touch(100, 100), lift(100, 100)}), ElementsAre("beep 1500 200"));
}

TEST_F(VariantFixture, WithoutPressTimesTheTickNeverReleases) {
    EngineVariant v;
    v.press_times = false;
    // In mode 5 the touch emits type 4 and the lift emits the type-1 press. With press_times off,
    // the 50 ticks that follow never produce a release.
    EXPECT_THAT(run(v, 5, {touch(100, 100), lift(100, 100), ticks(50)}),
                ElementsAre("pointer 4 1 100 1947", "beep 1500 200", "pointer 1 1 100 1947"));
}

}  // namespace
}  // namespace engine
