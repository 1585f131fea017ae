// Settings to termios: rates termios has a constant for, character formats, flow control.
#include "platform/backends/termios_mapping.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qvx::backends {
namespace {

// Checks how serial line settings become termios values. TermiosSpeed turns a baud rate into its
// termios speed constant, or into no value when there is none. MakeTermios writes character size,
// stop bits, parity, raw mode and flow control into a termios the caller passes in. Each table
// case starts from a fresh SerialLineSettings and compares only the flag bits the case names, so
// other bits of the structure do not affect the result.
TEST(TermiosSpeed, KnownRatesHaveTheirConstantsAndOthersNone) {
    EXPECT_EQ(TermiosSpeed(2400), B2400);
    EXPECT_EQ(TermiosSpeed(9600), B9600);
    EXPECT_EQ(TermiosSpeed(19200), B19200);
    EXPECT_EQ(TermiosSpeed(115200), B115200);
    EXPECT_FALSE(TermiosSpeed(0).has_value());
    EXPECT_FALSE(TermiosSpeed(9601).has_value());
    EXPECT_FALSE(TermiosSpeed(14400).has_value());  // a platform rate with no termios constant
}

// One character format, whether MakeTermios must accept it, and, when it does, the exact masked
// c_cflag bits; refused cases carry 0 bits, which are never compared.
struct FormatCase {
    const char* name;
    LineControl line_control;
    bool ok;
    tcflag_t expected_bits;  // of CSIZE | CSTOPB | PARENB | PARODD | CMSPAR
};
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// Mark parity adds PARODD to CMSPAR while Space uses CMSPAR alone, and one and a half stop bits go
// through as CSTOPB only with five data bits. The refused rows pin the same pairing from the other
// side, along with data bit counts of 4 and 9.
const FormatCase kFormats[] = {
    {"EightNoneOne", {StopBits::One, Parity::None, 8}, true, CS8},
    {"SevenEvenOne", {StopBits::One, Parity::Even, 7}, true, CS7 | PARENB},
    {"SevenOddTwo", {StopBits::Two, Parity::Odd, 7}, true, CS7 | PARENB | PARODD | CSTOPB},
    {"EightMarkOne", {StopBits::One, Parity::Mark, 8}, true, CS8 | PARENB | PARODD | CMSPAR},
    {"EightSpaceOne", {StopBits::One, Parity::Space, 8}, true, CS8 | PARENB | CMSPAR},
    {"FiveNoneOneAndAHalf", {StopBits::OnePointFive, Parity::None, 5}, true, CS5 | CSTOPB},
    {"EightNoneOneAndAHalfIsRefused", {StopBits::OnePointFive, Parity::None, 8}, false, 0},
    {"FiveNoneTwoIsRefused", {StopBits::Two, Parity::None, 5}, false, 0},
    {"NineDataBitsAreRefused", {StopBits::One, Parity::None, 9}, false, 0},
    {"FourDataBitsAreRefused", {StopBits::One, Parity::None, 4}, false, 0},
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, MapToControlFlags) {
    const FormatCase& c = GetParam();
    SerialLineSettings settings;
    settings.line_control = c.line_control;
    termios t{};
    t.c_cflag = CS8 | CSTOPB | PARENB;  // leftovers that must not survive
    // MakeTermios edits t in place, so for FiveNoneOneAndAHalf (expected CS5 | CSTOPB) the preset
    // CS8 and PARENB show up in the masked compare unless the mapping clears that whole group
    // first.
    const BackendResult result = MakeTermios(settings, t);
    EXPECT_EQ(result.ok(), c.ok) << result.message;
    // A refused format must report STATUS_INVALID_PARAMETER; what it leaves in t is not checked.
    if (!c.ok) {
        EXPECT_EQ(result.status, STATUS_INVALID_PARAMETER);
        return;
    }
    // The mask leaves out flow-control bits such as CRTSCTS, so they cannot disturb this compare.
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.expected_bits);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
}

INSTANTIATE_TEST_SUITE_P(MakeTermios, Formats, ::testing::ValuesIn(kFormats),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MakeTermios, IsRawAtTheRate) {
    SerialLineSettings settings;
    settings.baud_rate = 19200;
    termios t{};
    // Canonical input, echo, signals, CR translation and output processing are preset, so the test
    // sees MakeTermios clear them rather than find them already clear.
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_iflag = ICRNL;
    t.c_oflag = OPOST;
    ASSERT_TRUE(MakeTermios(settings, t).ok());
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & ICRNL, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(cfgetospeed(&t), B19200);
}

TEST(MakeTermios, RefusesARateWithoutTermiosConstantNamingIt) {
    SerialLineSettings settings;
    settings.baud_rate = 14400;
    termios t{};
    const BackendResult result = MakeTermios(settings, t);
    EXPECT_EQ(result.status, STATUS_INVALID_PARAMETER);
    // The rate must appear as decimal text in the refusal so the caller can tell which rate
    // failed.
    EXPECT_NE(result.message.find("14400"), std::string::npos) << result.message;
}

struct FlowCase {
    const char* name;
    HandFlow hand_flow;
    bool crtscts;
    tcflag_t iflag_bits;  // of IXON | IXOFF
};
void PrintTo(const FlowCase& c, std::ostream* os) {
    *os << c.name;
}

// Either the CTS or the RTS handshake turns on CRTSCTS, but the plain DTR and RTS control modes do
// not; the auto modes map to IXOFF for receive and IXON for transmit.
const FlowCase kFlows[] = {
    // DTR and RTS simply on: no flow control.
    {"LinesOnNoFlowControl", {HandFlow::kDtrControl, HandFlow::kRtsControl, 0, 0}, false, 0},
    {"CtsHandshake", {HandFlow::kCtsHandshake, HandFlow::kRtsControl, 0, 0}, true, 0},
    {"RtsHandshake", {0, HandFlow::kRtsHandshake, 0, 0}, true, 0},
    // Receive-side XON/XOFF only (send XOFF when the input fills), as the port probe asks.
    {"AutoReceive",
     {HandFlow::kDtrControl, HandFlow::kAutoReceive | HandFlow::kRtsControl, 100, 100},
     false,
     IXOFF},
    {"AutoTransmitAndReceive",
     {0, HandFlow::kAutoTransmit | HandFlow::kAutoReceive, 0, 0},
     false,
     IXON | IXOFF},
};

class Flows : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Flows, MapToTermiosFlowControl) {
    const FlowCase& c = GetParam();
    SerialLineSettings settings;
    settings.hand_flow = c.hand_flow;
    // Two distinct values show the settings' characters landing in VSTART and VSTOP in every case,
    // including those without XON/XOFF.
    settings.chars.xon_char = 0x21;
    settings.chars.xoff_char = 0x23;
    termios t{};
    ASSERT_TRUE(MakeTermios(settings, t).ok());
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag_bits);
    EXPECT_EQ(t.c_cc[VSTART], 0x21);
    EXPECT_EQ(t.c_cc[VSTOP], 0x23);
}

INSTANTIATE_TEST_SUITE_P(MakeTermios, Flows, ::testing::ValuesIn(kFlows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace qvx::backends
