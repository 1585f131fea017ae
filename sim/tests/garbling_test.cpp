// What a receiver makes of characters sent at other line settings, and a controller meeting a
// host at the wrong settings.
#include <gtest/gtest.h>

#include "sim/garbling.h"
#include "sim/tests/sim_fixture.h"

namespace sim::testing {
namespace {

LineSettings At(const char* format, std::uint32_t baud) {
    return *ParseLineFormat(format, baud);
}

constexpr ReceivedByte Ok(std::uint8_t value) {
    return {value, false, false};
}
constexpr ReceivedByte Framing(std::uint8_t value) {
    return {value, true, false};
}
constexpr ReceivedByte ParityError(std::uint8_t value) {
    return {value, false, true};
}

struct GarbleCase {
    const char* name;
    std::vector<std::uint8_t> sent;
    LineSettings sender;
    LineSettings receiver;
    std::vector<ReceivedByte> expected;
};

TEST(SimGarbling, ReceiverSamplesTheSendersBitStream) {
    const GarbleCase cases[] = {
        {"same settings",
         {0x01, 0x5A, 0x0D},
         At("N81", 9600),
         At("N81", 9600),
         {Ok(0x01), Ok(0x5A), Ok(0x0D)}},
        // The even parity bit becomes data bit 7: SOH has one 1 (parity 1), 'Z' 0x5A four
        // (parity 0), CR 0x0D three (parity 1).
        {"7E1 into 8N1",
         {0x01, 0x5A, 0x0D},
         At("E71", 9600),
         At("N81", 9600),
         {Ok(0x81), Ok(0x5A), Ok(0x8D)}},
        // 7 data bits and two stops: the first stop bit (1) becomes data bit 7.
        {"N72 into N81",
         {0x01, 0x30, 0x0D},
         At("N72", 9600),
         At("N81", 9600),
         {Ok(0x81), Ok(0xB0), Ok(0x8D)}},
        // Data bit 7 lands in the 7-bit receiver's stop position: set passes, clear is a
        // framing error.
        {"8N1 into 7N1", {0x81, 0x30}, At("N81", 9600), At("N71", 9600), {Ok(0x01), Framing(0x30)}},
        // Data bit 7 lands in the parity position: 0x30 has two ones, so even parity wants 0.
        {"8N1 into 7E1",
         {0x30, 0xB0},
         At("N81", 9600),
         At("E71", 9600),
         {Ok(0x30), ParityError(0x30)}},
        // Sender twice as fast: the receiver's samples fall on the sender's bits 3, 5, 7, then
        // on the stop bit and idle line: data 0,0,0,1,1,1,1,1 = 0xF8.
        {"19200 into 9600", {0x00}, At("N81", 19200), At("N81", 9600), {Ok(0xF8)}},
        // Sender half as fast: the first character reads the first half of the sender's zeros
        // and meets a low stop bit; the low level then starts a second character whose last
        // data bit falls on the sender's stop bit: 0x80.
        {"9600 into 19200", {0x00}, At("N81", 9600), At("N81", 19200), {Framing(0x00), Ok(0x80)}},
    };
    for (const GarbleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GarbleBytes(c.sent, c.sender, c.receiver), c.expected);
    }
}

TEST(SimGarbling, ControllerAnswersOnlyAtItsOwnSettings) {
    SimFixture sim(ModelOptions("KR3"));  // N81 at 9600
    const struct {
        const char* format;
        std::uint32_t baud;
        const char* reply;
    } hosts[] = {
        {"N81", 9600,
         "\x01"
         "0\r"},
        {"E71", 9600, ""},
        {"N72", 9600, ""},
        {"N81", 4800, ""},
        {"N81", 19200, ""},
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(std::string(host.format) + " at " + std::to_string(host.baud));
        sim.controller.receive(Bytes(Framed("Z")), At(host.format, host.baud));
        sim.clock.run_for(std::chrono::milliseconds(100));
        EXPECT_EQ(sim.recorder.take_text(), host.reply);
    }
}

TEST(SimGarbling, SwitchToN81AnswersAtTheOldFormat) {
    ControllerOptions options = ModelOptions("KR3");
    options.line = At("N72", 9600);
    SimFixture sim(options);
    sim.controller.receive(Bytes(Framed("PN81")), At("N72", 9600));
    sim.clock.run_for(std::chrono::milliseconds(100));
    const std::vector<Sent> reply = sim.recorder.take();
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply[0].settings, At("N72", 9600));
    EXPECT_EQ(sim.controller.line_settings(), At("N81", 9600));
    // An N81 host reading that reply sees the first stop bit as data bit 7.
    const std::vector<std::uint8_t> bytes{reply[0].byte, reply[1].byte, reply[2].byte};
    EXPECT_EQ(ReceivedValues(GarbleBytes(bytes, At("N72", 9600), At("N81", 9600))),
              (std::vector<std::uint8_t>{0x81, 0xB0, 0x8D}));
}

}  // namespace
}  // namespace sim::testing
