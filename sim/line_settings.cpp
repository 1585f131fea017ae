// Line formats by name and their timing on the wire.
#include "sim/line_settings.h"

namespace sim {

// The parity letter may be either case, the data bits must be 5 to 8, and the stop bits 1 or 2.
// For example, "e71" at 9600 gives even parity with 7 data bits and 1 stop bit. "N91",
// four-character text and a baud rate of 0 are all refused.
std::optional<LineSettings> ParseLineFormat(std::string_view format, std::uint32_t baud) {
    if (format.size() != 3 || baud == 0) return std::nullopt;
    LineSettings settings;
    settings.baud = baud;
    switch (format[0]) {
        case 'N':
        case 'n':
            settings.parity = Parity::kNone;
            break;
        case 'E':
        case 'e':
            settings.parity = Parity::kEven;
            break;
        case 'O':
        case 'o':
            settings.parity = Parity::kOdd;
            break;
        default:
            return std::nullopt;
    }
    if (format[1] < '5' || format[1] > '8') return std::nullopt;
    if (format[2] != '1' && format[2] != '2') return std::nullopt;
    settings.data_bits = static_cast<std::uint8_t>(format[1] - '0');
    settings.stop_bits = static_cast<std::uint8_t>(format[2] - '0');
    return settings;
}

std::string FormatName(const LineSettings& settings) {
    char parity = 'N';
    switch (settings.parity) {
        case Parity::kNone:
            parity = 'N';
            break;
        case Parity::kOdd:
            parity = 'O';
            break;
        case Parity::kEven:
            parity = 'E';
            break;
    }
    // The parity letter always comes out upper case, so "e71" parsed and named again gives "E71".
    return std::string{parity, static_cast<char>('0' + settings.data_bits),
                       static_cast<char>('0' + settings.stop_bits)};
}

int FrameBits(const LineSettings& settings) {
    // Start bit, data, optional parity and stop bits: 8N1 is 10 bits and 7E2 is 11.
    return 1 + settings.data_bits + (settings.parity == Parity::kNone ? 0 : 1) + settings.stop_bits;
}

std::chrono::nanoseconds FrameTime(const LineSettings& settings) {
    const std::uint32_t baud = settings.baud == 0 ? 1 : settings.baud;
    // Integer nanoseconds, truncated: 8N1 at 9600 baud is 10,000,000,000 / 9600 = 1,041,666 ns. A
    // baud rate of 0 is treated as 1 so the division cannot fail.
    return std::chrono::nanoseconds(std::int64_t{1'000'000'000} * FrameBits(settings) / baud);
}

}  // namespace sim
