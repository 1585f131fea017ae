// Beep sinks: the recorder on the virtual clock, and the choice when there is no speaker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/pc_speaker_beep_sink.h"
#include "platform/backends/recording_beep_sink.h"
#include "platform/base/timer_queue.h"

namespace qvx::backends {
namespace {

using std::chrono::milliseconds;

// Times are virtual-clock readings, so the first beep is kept at 0 ms and the second at exactly
// 250 ms.
TEST(RecordingBeepSink, KeepsEachBeepWithItsClockTime) {
    VirtualClock clock;
    RecordingBeepSink sink(clock);
    sink.beep(1000, 100);
    clock.run_for(milliseconds(250));
    sink.beep(37, 5);
    // Each entry holds the clock time, frequency and duration, in the order the beeps were made.
    const std::vector<RecordedBeep> expected = {{milliseconds(0), 1000, 100},
                                                {milliseconds(250), 37, 5}};
    EXPECT_EQ(sink.beeps(), expected);
}

// The speaker sink writing into a pipe: each tone event read back with the virtual time it was
// read at.
class SpeakerToneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        // The pipe is non-blocking so that Tones() stops at an empty pipe instead of waiting
        // forever.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read_fd_ = fds[0];
        sink_ = PcSpeakerBeepSink::FromDescriptor(timers_, fds[1], "pipe");
    }
    void TearDown() override {
        // The sink is destroyed before the read end is closed.
        sink_.reset();
        ::close(read_fd_);
    }
    // The tone values written so far (0: silence).
    std::vector<int> Tones() {
        std::vector<int> tones;
        input_event ev{};
        // Reads whole input_event records until a read comes back short or fails on the empty
        // pipe; each record must be a sound tone event.
        while (::read(read_fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev)) {
            EXPECT_EQ(ev.type, EV_SND);
            EXPECT_EQ(ev.code, SND_TONE);
            tones.push_back(ev.value);
        }
        return tones;
    }

    VirtualClock clock_;
    TimerQueue timers_{clock_, "beep timers"};
    int read_fd_ = -1;
    std::unique_ptr<PcSpeakerBeepSink> sink_;
};

TEST_F(SpeakerToneTest, ATonePlaysForItsDurationThenStops) {
    sink_->beep(1000, 100);
    EXPECT_EQ(Tones(), std::vector<int>{1000});
    // At 99 ms nothing new is written; the silencing 0 comes exactly at the 100 ms duration.
    clock_.run_for(milliseconds(99));
    EXPECT_EQ(Tones(), std::vector<int>{});
    clock_.run_for(milliseconds(1));
    EXPECT_EQ(Tones(), std::vector<int>{0});
}

TEST_F(SpeakerToneTest, ANewBeepReplacesOneStillSounding) {
    sink_->beep(440, 100);
    clock_.run_for(milliseconds(50));
    sink_->beep(880, 100);  // ends at 150 ms, not at the first beep's 100 ms
    clock_.run_for(milliseconds(60));
    // At 110 ms only the two tones are seen: the first beep's stop at 100 ms was cancelled by the
    // second.
    EXPECT_EQ(Tones(), (std::vector<int>{440, 880}));
    clock_.run_for(milliseconds(40));
    EXPECT_EQ(Tones(), std::vector<int>{0});
}

TEST_F(SpeakerToneTest, ZeroFrequencyOrDurationSilencesAtOnce) {
    sink_->beep(440, 1000);
    sink_->beep(0, 1000);
    sink_->beep(440, 0);
    // A zero frequency or a zero duration each writes 0 at once rather than starting a timer.
    EXPECT_EQ(Tones(), (std::vector<int>{440, 0, 0}));
    clock_.run_for(milliseconds(2000));
    EXPECT_EQ(Tones(), std::vector<int>{});  // the cancelled tone-off does not come
}

TEST(PcSpeakerBeepSink, IsNotFoundInAFolderWithoutASpeaker) {
    VirtualClock clock;
    TimerQueue timers(clock, "beep timers");
    char dir[] = "/tmp/qvx_input_test_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so dir afterwards holds the created folder's real name
    // for Find and rmdir.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string why_not;
    EXPECT_EQ(PcSpeakerBeepSink::Find(timers, why_not, dir), nullptr);
    // The reason must name the folder that was searched.
    EXPECT_NE(why_not.find(dir), std::string::npos) << why_not;
    ::rmdir(dir);
}

TEST(ChooseBeepSink, TakesTheRecorderWhenTheMachineHasNoSpeaker) {
    VirtualClock clock;
    TimerQueue timers(clock, "beep timers");
    std::string why_not;
    // Skipped on a machine with a speaker, since the chooser would then pick the speaker rather
    // than the recorder.
    if (PcSpeakerBeepSink::Find(timers, why_not) != nullptr) {
        GTEST_SKIP() << "this machine has a PC speaker device";
    }
    EXPECT_EQ(ChooseBeepSink(clock, timers)->name(), "beep recorder");
}

}  // namespace
}  // namespace qvx::backends
