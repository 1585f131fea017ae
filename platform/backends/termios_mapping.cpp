// Settings to termios.
#include "platform/backends/termios_mapping.h"

#include <string>

namespace qvx::backends {
namespace {

struct SpeedEntry {
    std::uint32_t baud_rate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Returns before touching t when the data bits are out of range, but the stop-bit checks fail
// after the size and parity bits of c_cflag have been rewritten, so on any failure the caller
// should not use t.
BackendResult ApplyLineControl(const LineControl& lc, termios& t) {
    tcflag_t size = 0;
    switch (lc.data_bits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return BackendResult::Failure(
                STATUS_INVALID_PARAMETER,
                "data bits " + std::to_string(lc.data_bits) + " (5 to 8 are possible)");
    }
    // Every size, stop and parity bit is cleared first, CMSPAR included, so a mark or space parity
    // or a second stop bit left in the tty's earlier termios cannot survive into the new format.
    t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | size;
    switch (lc.stop_bits) {
        case StopBits::One:
            break;
        case StopBits::OnePointFive:
            // A UART sends one and a half stop bits when asked for two with five data bits.
            if (lc.data_bits != 5) {
                return BackendResult::Failure(STATUS_INVALID_PARAMETER,
                                              "1.5 stop bits need 5 data bits");
            }
            // Termios has a single stop-bit flag; with CS5 the UART turns CSTOPB into one and a
            // half stop bits, which is why 1.5 is accepted only with five data bits.
            t.c_cflag |= CSTOPB;
            break;
        case StopBits::Two:
            // Two stop bits with five data bits cannot be expressed, because CSTOPB with CS5 would
            // give one and a half.
            if (lc.data_bits == 5) {
                return BackendResult::Failure(STATUS_INVALID_PARAMETER,
                                              "2 stop bits with 5 data bits");
            }
            t.c_cflag |= CSTOPB;
            break;
    }
    switch (lc.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            t.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            // CMSPAR fixes the parity bit instead of computing it; with PARODD the bit is always 1
            // (mark), and without it always 0 (space).
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    return BackendResult::Success();
}

// Hardware handshake when either side of it is asked for; XON/XOFF in each direction as asked.
// The DTR handshake has no termios form and stays a stored value only.
void ApplyFlowControl(const HandFlow& hf, const SpecialChars& chars, termios& t) {
    // CRTSCTS covers both directions at once, so an output CTS handshake or an RTS receive
    // handshake alone turns it on; the RTS field is masked and compared, so other RTS modes leave
    // it off.
    const bool hardware = (hf.control_handshake & HandFlow::kCtsHandshake) != 0 ||
                          (hf.flow_replace & HandFlow::kRtsMask) == HandFlow::kRtsHandshake;
    t.c_cflag = hardware ? (t.c_cflag | CRTSCTS) : (t.c_cflag & ~CRTSCTS);
    // IXANY is cleared too, so that while output is stopped only the start character, not any
    // byte, resumes it.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (hf.flow_replace & HandFlow::kAutoTransmit) t.c_iflag |= IXON;
    if (hf.flow_replace & HandFlow::kAutoReceive) t.c_iflag |= IXOFF;
    // The start and stop characters are stored even when XON/XOFF is off; they take effect only if
    // IXON or IXOFF is set.
    t.c_cc[VSTART] = chars.xon_char;
    t.c_cc[VSTOP] = chars.xoff_char;
}

}  // namespace

// Only exact rates in the table match; for example 14400 finds no entry and yields nothing.
std::optional<speed_t> TermiosSpeed(std::uint32_t baud_rate) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud_rate == baud_rate) return entry.speed;
    }
    return std::nullopt;
}

BackendResult MakeTermios(const SerialLineSettings& settings, termios& t) {
    const auto speed = TermiosSpeed(settings.baud_rate);
    // The rate is checked before anything is written, so an unknown rate leaves t exactly as
    // passed in.
    if (!speed) {
        return BackendResult::Failure(
            STATUS_INVALID_PARAMETER,
            "a rate of " + std::to_string(settings.baud_rate) + " baud has no termios setting");
    }
    cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    // VMIN 1 and VTIME 0: a read waits for at least one byte and uses no inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    // Must follow cfmakeraw, which forces 8 data bits and no parity; the requested format then
    // overrides that.
    if (auto result = ApplyLineControl(settings.line_control, t); !result.ok()) return result;
    // Flow control cannot fail, so once the format is accepted the whole result is a success.
    ApplyFlowControl(settings.hand_flow, settings.chars, t);
    return BackendResult::Success();
}

}  // namespace qvx::backends
