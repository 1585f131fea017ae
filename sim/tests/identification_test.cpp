// The raw replies that controller identification reads from each model: identity ("OI"), unit
// type ("UT", and "UV" when "UT" is not understood) and name ("NM").
#include <gtest/gtest.h>

#include "sim/tests/sim_fixture.h"

namespace sim::testing {
namespace {

struct IdentityCase {
    const char* model;
    const char* oi;  // reply texts; "1" is "not understood"
    const char* ut;
    const char* nm;
    const char* meaning;  // what identification makes of them
};

// Characters 2..5 of the identity are the version; the unit type's first two letters name the
// family and its letters from position 2 the options (V option bit 0, R option bit 1); the last
// two characters of an eight-character unit type are the self-test status digits.
const IdentityCase kIdentities[] = {
    {"KR3", "Q10620", "QM****00", "KR3", "type 1 KR3, version 620, capability 15"},
    {"KR3V", "Q10600", "QMV***00", "KR3V", "type 7 KR3V, version 600, option bit 0"},
    {"KR", "A30520", "1", "1", "no unit type, A3: type 2 KR, version 520"},
    {"VQ4", "T10210", "TP****00", "VQ4", "TP: type 3 VQ4, version 210"},
    {"J0", "A10400", "1", "1", "A1: type 4 J0"},
    {"J1", "A20400", "1", "1", "A2: type 5 J1"},
    {"J4", "A40610", "1", "1", "A4: type 6 J4, version 610"},
    {"BRAVOX", "M10300", "MT****00", "BRAVOX", "MT: type 16 BRAVOX"},
    {"Polyte4", "R40100", "R4R***00", "1", "R4: type 12 Polyte4, option bit 1"},
    {"Polyte5", "R50100", "R5R***00", "1", "R5: type 13 Polyte5, option bit 1"},
    {"DEEPWELL", "D10100", "TG****00", "DEEPWELL", "TG: type 11 DEEPWELL"},
    {"R7501", "F10100", "1", "1", "identity starting with F: type 8 R7501"},
    {"R7500", "1", "1", "1", "nothing understood"},
    {"R7800", "1", "1", "1", "nothing understood"},
};

TEST(SimIdentification, EachModelAnswersItsIdentityUnitTypeAndName) {
    for (const IdentityCase& c : kIdentities) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.meaning);
        SimFixture sim(ModelOptions(c.model));
        EXPECT_EQ(sim.command("Z"), Framed("0"));
        EXPECT_EQ(sim.command("OI"), Framed(c.oi));
        EXPECT_EQ(sim.command("UT"), Framed(c.ut));
        EXPECT_EQ(sim.command("UV"), Framed(c.ut));
        // The name is read from the raw stream: SOH, the text, CR.
        EXPECT_EQ(sim.send_raw("\x01NM\r"), Framed(c.nm));
    }
}

TEST(SimIdentification, OnlyTheR7800AcceptsTheReset) {
    // After "OI" is not understood, an accepted reset tells an R7800 from an R7500.
    EXPECT_EQ(SimFixture(ModelOptions("R7800")).command("R"), Framed("0"));
    EXPECT_EQ(SimFixture(ModelOptions("R7500")).command("R"), Framed("1"));
}

TEST(SimIdentification, SilentPortAnswersNothing) {
    SimFixture sim(ModelOptions("silent"));
    EXPECT_EQ(sim.command("Z"), "");
    EXPECT_EQ(sim.command("OI"), "");
}

TEST(SimIdentification, VersionLetterAndNameAreSettable) {
    ControllerOptions options = ModelOptions("KR3");
    options.version = 620;
    options.version_letter = 'A';
    options.name = "Front panel";
    SimFixture sim(options);
    EXPECT_EQ(sim.command("OI"), Framed("Q1062A"));  // characters 2..5 "062A": 620, letter A
    EXPECT_EQ(sim.command("NM"), Framed("Front panel"));
}

TEST(SimIdentification, UnknownCommandAnswersOne) {
    SimFixture sim(ModelOptions("KR3"));
    EXPECT_EQ(sim.command("XYZ"), Framed("1"));
    EXPECT_EQ(sim.command("mn"), Framed("1"));  // the Deepwell family's commands only
}

}  // namespace
}  // namespace sim::testing
