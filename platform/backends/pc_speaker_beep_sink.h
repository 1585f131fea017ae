// A beep sink on the PC speaker's input device (the kernel's pcspkr driver, an event device
// whose name contains "PC Speaker"): a tone through EV_SND/SND_TONE, silenced after the
// duration by a timer on the clock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/backends/beep_sink.h"
#include "platform/base/timer_queue.h"

namespace qvx::backends {

inline constexpr const char* kInputDeviceDir = "/dev/input";

class PcSpeakerBeepSink final : public BeepSink {
  public:
    // Looks for the speaker among the event devices in input_dir (the machine's /dev/input;
    // another folder only in tests); nothing, with the reason, when there is none to write to.
    static std::unique_ptr<PcSpeakerBeepSink> Find(TimerQueue& timers, std::string& why_not,
                                                   const std::string& input_dir = kInputDeviceDir);
    // A sink writing its tone events to a descriptor it then owns, named for messages (tests
    // read the events back from a pipe).
    static std::unique_ptr<PcSpeakerBeepSink> FromDescriptor(TimerQueue& timers, int fd,
                                                             std::string name);
    ~PcSpeakerBeepSink() override;  // silences the speaker
    PcSpeakerBeepSink(const PcSpeakerBeepSink&) = delete;
    PcSpeakerBeepSink& operator=(const PcSpeakerBeepSink&) = delete;

    std::string name() const override;
    void beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) override;

  private:
    // Shared with the tone-off timer, which may still run while the sink goes away.
    struct Speaker;
    PcSpeakerBeepSink(TimerQueue& timers, std::shared_ptr<Speaker> speaker)
        : timers_(timers), speaker_(std::move(speaker)) {}

    TimerQueue& timers_;
    std::shared_ptr<Speaker> speaker_;
};

// The PC speaker when there is one, else the recorder; the reason is logged.
std::unique_ptr<BeepSink> ChooseBeepSink(Clock& clock, TimerQueue& timers);

}  // namespace qvx::backends
