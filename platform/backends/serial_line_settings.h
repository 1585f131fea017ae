// The settings of a serial line as the serial port driver's control codes carry them: rate,
// character format, handshake and flow control, special characters and queue sizes. Values keep
// the platform's numbering so that the driver copies the control records field by field.
#pragma once

#include <cstdint>

namespace qvx::backends {

enum class StopBits : std::uint8_t { One = 0, OnePointFive = 1, Two = 2 };
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct LineControl {
    StopBits stop_bits = StopBits::One;
    Parity parity = Parity::None;
    std::uint8_t data_bits = 8;  // 5..8

    friend bool operator==(const LineControl&, const LineControl&) = default;
};

// Handshake and flow control, the four values of the platform's record. Only the bits below have
// an effect on a Linux line; the others are kept so that reading the values back returns what was
// set.
struct HandFlow {
    std::uint32_t control_handshake = kDtrControl;
    std::uint32_t flow_replace = kRtsControl;
    std::int32_t xon_limit = 0;
    std::int32_t xoff_limit = 0;

    // control_handshake bits.
    static constexpr std::uint32_t kDtrControl = 0x01;
    static constexpr std::uint32_t kDtrHandshake = 0x02;
    static constexpr std::uint32_t kDtrMask = 0x03;
    static constexpr std::uint32_t kCtsHandshake = 0x08;
    // flow_replace bits.
    static constexpr std::uint32_t kAutoTransmit = 0x01;  // obey XOFF/XON from the device
    static constexpr std::uint32_t kAutoReceive = 0x02;   // send XOFF/XON to the device
    static constexpr std::uint32_t kRtsControl = 0x40;
    static constexpr std::uint32_t kRtsHandshake = 0x80;
    static constexpr std::uint32_t kRtsMask = 0xC0;

    friend bool operator==(const HandFlow&, const HandFlow&) = default;
};

struct SpecialChars {
    std::uint8_t eof_char = 0;
    std::uint8_t error_char = 0;
    std::uint8_t break_char = 0;
    std::uint8_t event_char = 0;
    std::uint8_t xon_char = 0x11;
    std::uint8_t xoff_char = 0x13;

    friend bool operator==(const SpecialChars&, const SpecialChars&) = default;
};

struct QueueSizes {
    std::uint32_t input_bytes = 4096;
    std::uint32_t output_bytes = 4096;

    friend bool operator==(const QueueSizes&, const QueueSizes&) = default;
};

// The purge mask's bits.
inline constexpr std::uint32_t kPurgeTransmitAbort = 0x1;
inline constexpr std::uint32_t kPurgeReceiveAbort = 0x2;
inline constexpr std::uint32_t kPurgeTransmitClear = 0x4;
inline constexpr std::uint32_t kPurgeReceiveClear = 0x8;

// Everything a line holds, for the driver's GET_ control codes.
struct SerialLineSettings {
    std::uint32_t baud_rate = 9600;
    LineControl line_control;
    HandFlow hand_flow;
    SpecialChars chars;
    QueueSizes queue_sizes;
    bool dtr = true;  // a port's lines are raised when it opens, as on the platform
    bool rts = true;

    friend bool operator==(const SerialLineSettings&, const SerialLineSettings&) = default;
};

}  // namespace qvx::backends
