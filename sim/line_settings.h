// The line format and baud rate at which one side of a serial line sends and receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class Parity : std::uint8_t { kNone, kOdd, kEven };

struct LineSettings {
    std::uint32_t baud = 9600;
    std::uint8_t data_bits = 8;  // 5..8
    Parity parity = Parity::kNone;
    std::uint8_t stop_bits = 1;  // 1 or 2
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Parses a format as the controller search names them: parity letter (N, E, O), data bits, stop
// bits, for example "N81" or "E71". Nothing for anything else.
std::optional<LineSettings> ParseLineFormat(std::string_view format, std::uint32_t baud);

// "N81", "E71", ... for a setting.
std::string FormatName(const LineSettings& settings);

// Bits on the wire for one character: start, data, parity, stop.
int FrameBits(const LineSettings& settings);

// How long one character takes on the wire.
std::chrono::nanoseconds FrameTime(const LineSettings& settings);

}  // namespace sim
