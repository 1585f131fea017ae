// Deterministic noise: every value is a hash of the seed, what is being measured and the sample
// number, so a run reproduces exactly whatever the timing.
#include "sim/noise_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// Mixes a 64-bit value into a well-spread one, the SplitMix64 finaliser; equal inputs always give
// equal outputs, which is what makes every noise value reproducible.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr std::array<int, 4> kChannelMeans = {300, 420, 540, 660};

}  // namespace

// b is mixed first, then combined with a and mixed again, and the seed is folded in last, so the
// seed and both keys all shape the result.
std::uint64_t NoiseModel::random(std::uint64_t a, std::uint64_t b) const {
    return SplitMix(settings_.seed ^ SplitMix(a ^ SplitMix(b)));
}

// Manhattan distance from the quiet codes, scaled: at the quiet codes the spread is 1; with quiet
// {0x0D, 0x0A} and the factory codes {0x0F, 0x0A} the distance is 2 and the spread 7.
int NoiseModel::amplitude(FrequencyCodes codes) const {
    const int distance = std::abs(codes.code0 - settings_.quiet.code0) +
                         std::abs(codes.code1 - settings_.quiet.code1);
    return 1 + 3 * distance;
}

std::array<std::uint8_t, 7> NoiseModel::sample(FrequencyCodes codes, std::uint64_t number) const {
    const int spread = amplitude(codes);
    std::array<int, 4> channel{};
    for (std::size_t c = 0; c < channel.size(); ++c) {
        // Key a is distinct for each sample and channel (number * 4 + c), and b packs both codes,
        // so each channel of each sample at each frequency draws its own value.
        const std::uint64_t r =
            random(number * 4 + c, std::uint64_t{codes.code0} << 8 | codes.code1);
        // r modulo 2 * spread + 1 lies in 0..2 * spread, and subtracting spread centres it: with
        // spread 7 the deviation is -7..7.
        const int deviation =
            static_cast<int>(r % static_cast<std::uint64_t>(2 * spread + 1)) - spread;
        // Clamped to the 10-bit range, so the high part shifted out below never exceeds three
        // bits.
        channel[c] = std::clamp(kChannelMeans[c] + deviation, 0, 1023);
    }
    // v >> 7 is bits 9..7, at most 7 after the clamp, so a packed byte is at most 0x77 and the
    // 0x80 start byte is the only one with bit 7 set.
    auto high = [](int v) { return static_cast<std::uint8_t>(v >> 7); };
    auto low = [](int v) { return static_cast<std::uint8_t>(v & 0x7F); };
    return {0x80,
            static_cast<std::uint8_t>(high(channel[0]) << 4 | high(channel[1])),
            static_cast<std::uint8_t>(high(channel[2]) << 4 | high(channel[3])),
            low(channel[0]),
            low(channel[1]),
            low(channel[2]),
            low(channel[3])};
}

std::array<std::uint8_t, 5> NoiseModel::deepwell_packet(int frequency_index,
                                                        std::uint64_t number) const {
    // A rises 25 and B falls 45 per index step away from the quiet index, each plus 0..15 from
    // separate bits of r: at the quiet index A is 40..55 and B 900..915.
    const int distance = std::abs(frequency_index - settings_.quiet_deepwell_index);
    const std::uint64_t r = random(number, 0xD000u + static_cast<std::uint64_t>(frequency_index));
    const int a = std::min(1023, 40 + 25 * distance + static_cast<int>(r % 16));
    const int b = std::max(0, 900 - 45 * distance) + static_cast<int>((r >> 8) % 16);
    return {0x88, static_cast<std::uint8_t>(a & 0x7F), static_cast<std::uint8_t>(a >> 7),
            static_cast<std::uint8_t>(b & 0x7F), static_cast<std::uint8_t>((b >> 7) & 0x7F)};
}

std::string NoiseModel::deepwell_channels(int frequency_index, bool second,
                                          std::uint64_t number) const {
    const int distance = std::abs(frequency_index - settings_.quiet_deepwell_index);
    // The spread is 2 at the quiet index and grows 6 per step; field means rise by 20 from 300 on
    // the first display or 500 on the second, so field 15 of the second centres on 800.
    const int spread = 2 + 6 * distance;
    std::string line;
    for (int field = 0; field < 16; ++field) {
        const std::uint64_t r =
            random(number * 16 + static_cast<std::uint64_t>(field),
                   (second ? 0xF200u : 0xF100u) + static_cast<std::uint64_t>(frequency_index));
        const int mean = (second ? 500 : 300) + 20 * field;
        const int value = std::clamp(
            mean + static_cast<int>(r % static_cast<std::uint64_t>(2 * spread + 1)) - spread, 0,
            1023);
        char text[8];
        // Values are clamped to at most 1023, so three hex digits always suffice; four characters
        // and the terminator fit the eight-byte buffer.
        std::snprintf(text, sizeof text, "%03X ", static_cast<unsigned>(value));
        line += text;
    }
    return line;
}

// All bytes share the sample number and fold their index into b, so the same seed and number give
// the same count bytes again.
std::vector<std::uint8_t> NoiseModel::garbage(std::size_t count, std::uint64_t number) const {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(random(number, 0xB000u + i) & 0xFF);
    }
    return bytes;
}

}  // namespace sim
