// A beep sink that keeps every beep with the clock time it was asked for.
#pragma once

#include <mutex>
#include <vector>

#include "platform/backends/beep_sink.h"
#include "platform/base/clock.h"

namespace qvx::backends {

struct RecordedBeep {
    Nanos at;
    std::uint32_t frequency_hz;
    std::uint32_t duration_ms;
    friend bool operator==(const RecordedBeep&, const RecordedBeep&) = default;
};

class RecordingBeepSink final : public BeepSink {
  public:
    explicit RecordingBeepSink(Clock& clock) : clock_(clock) {}
    std::string name() const override { return "beep recorder"; }
    void beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) override;

    // Safe to call inside a clock wait's predicate.
    std::vector<RecordedBeep> beeps() const;

  private:
    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<RecordedBeep> beeps_;  // guarded by mutex_
};

}  // namespace qvx::backends
