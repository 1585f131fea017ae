// Parameter blocks on the wire: "GP1" answers the block letter, the hex line and "0"; "SP1"
// answers the letter, takes the hex line and answers "0" when it fits the layout.
#include <gtest/gtest.h>

#include "sim/tests/sim_fixture.h"

namespace sim::testing {
namespace {

struct LayoutCase {
    const char* name;
    const char* model;
    char letter;         // asked for (KR and J4 keep one of three layouts)
    std::size_t digits;  // hex digits of block 1 in that layout
    const char* mode;    // command that makes block 1 readable, or nullptr
};

const LayoutCase kLayouts[] = {
    {"L-KR3", "KR3", 'A', 52, nullptr},  // runs end at data position 25
    {"L-KR3 (KR3V)", "KR3V", 'A', 52, nullptr},
    {"L-VQ4", "VQ4", 'A', 80, "FO"},  // positions 0..39
    {"L-E", "KR", 'E', 76, nullptr},  // positions 0..37
    {"L-B", "KR", 'B', 76, nullptr},  // positions 0..37
    {"L-A", "J4", 'A', 48, nullptr},  // positions 0..23
    {"L-BRAVOX", "BRAVOX", 'A', 52, nullptr},
};

std::string Pattern(std::size_t digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i)
        text.push_back(kHex[(i * 7 + 3) % 16]);
    return text;
}

std::string BlockReply(char letter, const std::string& hex) {
    return Framed(std::string(1, letter)) + hex + "\r" + Framed("0");
}

TEST(SimBlocks, Block1RoundTripsInEveryLayout) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        ControllerOptions options = ModelOptions(c.model);
        options.block_letter = c.letter;
        SimFixture sim(options);
        if (c.mode != nullptr) {
            EXPECT_EQ(sim.command(c.mode), Framed("0"));
        }
        const std::string factory = sim.command("GP1");
        ASSERT_EQ(factory.size(), 3 + c.digits + 1 + 3);
        EXPECT_EQ(factory.substr(0, 3), Framed(std::string(1, c.letter)));

        const std::string written = Pattern(c.digits);
        EXPECT_EQ(sim.command("SP1"), Framed(std::string(1, c.letter)));
        EXPECT_EQ(sim.send_raw(written + "\r"), Framed("0"));
        EXPECT_EQ(sim.command("GP1"), BlockReply(c.letter, written));

        // A line one byte short is refused and changes nothing.
        EXPECT_EQ(sim.command("SP1"), Framed(std::string(1, c.letter)));
        EXPECT_EQ(sim.send_raw(written.substr(2) + "\r"), Framed("1"));
        EXPECT_EQ(sim.command("GP1"), BlockReply(c.letter, written));
    }
}

TEST(SimBlocks, FactoryBlock1HoldsFullScaleBoundsAndTheFirstFrequency) {
    // KR3: words "%04X" with 1024 added to each bound; frequency codes in bytes 11 and 14.
    EXPECT_EQ(SimFixture(ModelOptions("KR3")).command("GP1"),
              BlockReply('A',
                         "0400"                       // 0: left 0 + 1024
                         "0BFF"                       // 2: right 2047 + 1024
                         "0400"                       // 4: bottom
                         "0BFF"                       // 6: top
                         "000000"                     // 8..10
                         "0F"                         // 11: code 0
                         "0000"                       // 12: word
                         "0A"                         // 14: code 1
                         "0000000000000000000000"));  // 15..25
    // KR, layout E: words low byte first, bounds at 0, 2, 6, 8; code 0 in byte 21.
    EXPECT_EQ(SimFixture(ModelOptions("KR")).command("GP1"),
              BlockReply('E',
                         "0000"                                 // 0: left
                         "FF07"                                 // 2: right 0x07FF
                         "0000"                                 // 4
                         "0000"                                 // 6: bottom
                         "FF07"                                 // 8: top
                         "0000000000000000000000"               // 10..20
                         "0F"                                   // 21: code 0
                         "00000000000000000000000000000000"));  // 22..37
}

TEST(SimBlocks, PenAndFingerControllerKeepsBlock1PerMode) {
    SimFixture sim(ModelOptions("VQ4"));
    EXPECT_EQ(sim.command("GP1"), Framed("1"));  // pen and finger: no block 1
    EXPECT_EQ(sim.command("FO"), Framed("0"));
    EXPECT_EQ(sim.command("GP1").substr(3 + 8, 2), "40");  // byte 4: the finger-mode bit
    EXPECT_EQ(sim.command("PO"), Framed("0"));
    EXPECT_EQ(sim.command("GP1").substr(3 + 8, 2), "00");
}

TEST(SimBlocks, WritingBlock1SetsTheFrequencyAndBoundsInUse) {
    SimFixture sim(ModelOptions("KR3"));
    EXPECT_EQ(sim.command("SP1"), Framed("A"));
    EXPECT_EQ(sim.send_raw("0464"  // left 100 + 1024
                           "0B9B"  // right 1947 + 1024
                           "04C8"  // bottom 200 + 1024
                           "0B37"  // top 1847 + 1024
                           "000000"
                           "0C"
                           "0000"
                           "0B"  // codes 0x0C, 0x0B
                           "0000000000000000000000\r"),
              Framed("0"));
    EXPECT_EQ(sim.controller.corners(), (Corners{100, 200, 1947, 1847}));
    EXPECT_EQ(sim.controller.frequency(), (FrequencyCodes{0x0C, 0x0B}));
}

TEST(SimBlocks, RegisterWriteDialogueSetsTheFrequency) {
    SimFixture sim(ModelOptions("KR3"));
    EXPECT_EQ(sim.command("QW"), Framed("0"));
    EXPECT_EQ(sim.send_raw("01\r"), "REG 01=0F\r");  // the register's value now
    EXPECT_EQ(sim.send_raw("0D\r"), "REG 01 SET 0D\r");
    EXPECT_EQ(sim.controller.frequency(), (FrequencyCodes{0x0D, 0x0A}));
    EXPECT_EQ(sim.command("QW"), Framed("0"));
    EXPECT_EQ(sim.send_raw("0E\r"), "ERR\r");  // registers 0..13 only
}

}  // namespace
}  // namespace sim::testing
