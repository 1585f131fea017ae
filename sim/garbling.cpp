// A UART's view of a bit stream sent at other line settings, sampled in exact integer time.
#include "sim/garbling.h"

#include <numeric>

namespace sim {
namespace {

bool ParityBit(std::uint32_t data, int bits, Parity parity) {
    int ones = 0;
    for (int i = 0; i < bits; ++i)
        ones += (data >> i) & 1;
    return parity == Parity::kOdd ? (ones % 2) == 0 : (ones % 2) == 1;
}

std::vector<bool> BitStream(std::span<const std::uint8_t> bytes, const LineSettings& sender) {
    std::vector<bool> bits;
    for (const std::uint8_t byte : bytes) {
        bits.push_back(false);  // start bit
        for (int i = 0; i < sender.data_bits; ++i)
            bits.push_back(((byte >> i) & 1) != 0);
        if (sender.parity != Parity::kNone) {
            bits.push_back(ParityBit(byte, sender.data_bits, sender.parity));
        }
        for (int i = 0; i < sender.stop_bits; ++i)
            bits.push_back(true);
    }
    return bits;
}

// The sender's bit stream as a level over time; idle (high) after its end.
class Waveform {
  public:
    Waveform(std::vector<bool> bits, std::int64_t bit_time)
        : bits_(std::move(bits)), bit_time_(bit_time) {}

    bool level(std::int64_t t) const {
        const std::int64_t index = t / bit_time_;
        return index >= static_cast<std::int64_t>(bits_.size()) ||
               bits_[static_cast<std::size_t>(index)];
    }
    // The first time at or after t at which the line is low, or -1 when it never is again.
    std::int64_t next_low(std::int64_t t) const {
        if (!level(t)) return t;
        for (std::int64_t index = t / bit_time_ + 1;
             index < static_cast<std::int64_t>(bits_.size()); ++index) {
            if (!bits_[static_cast<std::size_t>(index)]) return index * bit_time_;
        }
        return -1;
    }

  private:
    std::vector<bool> bits_;
    std::int64_t bit_time_;
};

// Samples one character whose start edge is at `edge`; returns the time of its stop sample.
std::int64_t SampleCharacter(const Waveform& wave, std::int64_t edge, std::int64_t bit,
                             const LineSettings& receiver, ReceivedByte& out) {
    auto sample = [&](int index) { return wave.level(edge + bit * index + bit / 2); };
    std::uint32_t value = 0;
    for (int i = 0; i < receiver.data_bits; ++i) {
        if (sample(1 + i)) value |= 1u << i;
    }
    int next = 1 + receiver.data_bits;
    if (receiver.parity != Parity::kNone) {
        out.parity_error = sample(next) != ParityBit(value, receiver.data_bits, receiver.parity);
        ++next;
    }
    out.framing_error = !sample(next);
    out.value = static_cast<std::uint8_t>(value);
    return edge + bit * next + bit / 2;
}

}  // namespace

std::vector<ReceivedByte> GarbleBytes(std::span<const std::uint8_t> bytes,
                                      const LineSettings& sender, const LineSettings& receiver) {
    std::vector<ReceivedByte> received;
    if (sender == receiver) {
        const std::uint32_t mask = (1u << receiver.data_bits) - 1;
        for (const std::uint8_t byte : bytes) {
            received.push_back({static_cast<std::uint8_t>(byte & mask), false, false});
        }
        return received;
    }
    // One time unit is 1 / (2 x sender baud x receiver baud) seconds, reduced by their divisor:
    // both bit times are whole and even, so every middle of a bit is a whole time.
    const std::uint32_t divisor = std::gcd(sender.baud, receiver.baud);
    const std::int64_t sender_bit = 2 * std::int64_t{receiver.baud / divisor};
    const std::int64_t receiver_bit = 2 * std::int64_t{sender.baud / divisor};
    const Waveform wave(BitStream(bytes, sender), sender_bit);
    std::int64_t t = 0;
    while (true) {
        const std::int64_t edge = wave.next_low(t);
        if (edge < 0) break;
        if (wave.level(edge + receiver_bit / 2)) {  // false start
            t = edge + receiver_bit / 2;
            continue;
        }
        ReceivedByte byte;
        t = SampleCharacter(wave, edge, receiver_bit, receiver, byte);
        received.push_back(byte);
    }
    return received;
}

std::vector<std::uint8_t> ReceivedValues(const std::vector<ReceivedByte>& received) {
    std::vector<std::uint8_t> values;
    values.reserve(received.size());
    for (const ReceivedByte& byte : received)
        values.push_back(byte.value);
    return values;
}

}  // namespace sim
