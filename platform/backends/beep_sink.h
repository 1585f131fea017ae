// Where the beep device sends each beep: the PC speaker, or a recorder.
#pragma once

#include <cstdint>
#include <string>

namespace qvx::backends {

class BeepSink {
  public:
    virtual ~BeepSink() = default;
    virtual std::string name() const = 0;
    // Sounds a tone for a duration without waiting for it to end; a new beep replaces one still
    // sounding. Frequency or duration zero silences the speaker.
    virtual void beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) = 0;
};

}  // namespace qvx::backends
