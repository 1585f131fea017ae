// Beep sinks: the recorder on the virtual clock, and the choice when there is no speaker.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/base/timer_queue.h"
#include "platform/nt/drivers/backends/pc_speaker_beep_sink.h"
#include "platform/nt/drivers/backends/recording_beep_sink.h"

namespace qvx::backends {
namespace {

using std::chrono::milliseconds;

// Each beep is stamped with the virtual clock's time at the call: 0 ms for the first, and 250 ms
// for the second after run_for.
TEST(RecordingBeepSink, KeepsEachBeepWithItsClockTime) {
    VirtualClock clock;
    RecordingBeepSink sink(clock);
    sink.beep(1000, 100);
    clock.run_for(milliseconds(250));
    sink.beep(37, 5);
    const std::vector<RecordedBeep> expected = {{milliseconds(0), 1000, 100},
                                                {milliseconds(250), 37, 5}};
    EXPECT_EQ(sink.beeps(), expected);
}

TEST(PcSpeakerBeepSink, IsNotFoundInAFolderWithoutASpeaker) {
    VirtualClock clock;
    TimerQueue timers(clock, "beep timers");
    // mkdtemp replaces the six X's in place with a unique suffix and creates an empty folder
    // there.
    char dir[] = "/tmp/qvx_input_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string why_not;
    EXPECT_EQ(PcSpeakerBeepSink::Find(timers, why_not, dir), nullptr);
    // The reason given must name the folder that was searched.
    EXPECT_NE(why_not.find(dir), std::string::npos) << why_not;
    ::rmdir(dir);
}

TEST(ChooseBeepSink, TakesTheRecorderWhenTheMachineHasNoSpeaker) {
    VirtualClock clock;
    TimerQueue timers(clock, "beep timers");
    std::string why_not;
    // Without a folder argument, Find looks in its default place. The test is meaningful only
    // where that search finds no speaker.
    if (PcSpeakerBeepSink::Find(timers, why_not) != nullptr) {
        GTEST_SKIP() << "this machine has a PC speaker device";
    }
    EXPECT_EQ(ChooseBeepSink(clock, timers)->name(), "beep recorder");
}

}  // namespace
}  // namespace qvx::backends
