// The beep recorder.
#include "platform/backends/recording_beep_sink.h"

namespace qvx::backends {

void RecordingBeepSink::beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    {
        std::lock_guard held(mutex_);
        beeps_.push_back({clock_.now(), frequency_hz, duration_ms});
    }
    // Taking the clock's lock once after the change keeps a waiter from missing it.
    clock_.update([] {});
}

std::vector<RecordedBeep> RecordingBeepSink::beeps() const {
    std::lock_guard held(mutex_);
    return beeps_;
}

}  // namespace qvx::backends
