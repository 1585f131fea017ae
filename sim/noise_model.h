// The electrical noise a controller sees on its sensor, as a deterministic function of a seed,
// the selected operating frequency and a running sample number: the quieter the frequency (the
// closer to the configured quiet one), the smaller the spread of the raw channel values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/parameter_blocks.h"

namespace sim {

struct NoiseSettings {
    std::uint64_t seed = 1;
    FrequencyCodes quiet{0x0D, 0x0A};  // frequency codes of block 1 / registers 1 and 13
    int quiet_deepwell_index = 17;     // Deepwell frequency index 1..31 ("sf")
};

class NoiseModel {
  public:
    explicit NoiseModel(NoiseSettings settings) : settings_(settings) {}

    const NoiseSettings& settings() const { return settings_; }

    // Largest deviation of a channel from its mean at these codes.
    int amplitude(FrequencyCodes codes) const;

    // One raw noise sample: a start byte with bit 7 set and six 7-bit bytes carrying four
    // 10-bit channels (channel 0: high bits in byte 1 bits 6..4, low seven in byte 3; channel 1:
    // byte 1 bits 2..0 and byte 4; channels 2 and 3 likewise in bytes 2, 5 and 6).
    std::array<std::uint8_t, 7> sample(FrequencyCodes codes, std::uint64_t number) const;

    // Deepwell noise output: 0x88, then A and B as low and high seven bits each; A is the
    // noise level (lower is better), B the signal (higher is better).
    std::array<std::uint8_t, 5> deepwell_packet(int frequency_index, std::uint64_t number) const;

    // Deepwell channel display: 16 fields of three hex digits and a blank (64 characters).
    std::string deepwell_channels(int frequency_index, bool second, std::uint64_t number) const;

    // Seeded pseudo-random bytes (line noise).
    std::vector<std::uint8_t> garbage(std::size_t count, std::uint64_t number) const;

  private:
    std::uint64_t random(std::uint64_t a, std::uint64_t b) const;

    NoiseSettings settings_;
};

}  // namespace sim
