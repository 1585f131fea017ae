// qvx-sim's command line: --help wherever it stands, the options with their values, and bad
// input refused with a message that names it, escaped and cut short.
#include "tools/qvx-sim/sim_arguments.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qvxsim {
namespace {

using Outcome = ParsedSimArguments::Outcome;

struct ArgumentCase {
    const char* name;
    std::vector<std::string_view> words;
    Outcome outcome;
    const char* error;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class SimArgumentLines : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(SimArgumentLines, Parse) {
    const ArgumentCase& c = GetParam();
    const ParsedSimArguments parsed = ParseSimArguments(c.words);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimArgumentLines,
    ::testing::Values(
        ArgumentCase{"HelpAlone", {"--help"}, Outcome::kHelp, ""},
        ArgumentCase{"HelpAfterTheDevice", {"serial", "--help"}, Outcome::kHelp, ""},
        ArgumentCase{
            "ShortHelpWhereAValueWouldBe", {"serial", "--model", "-h"}, Outcome::kHelp, ""},
        ArgumentCase{"AModel", {"serial", "--model", "KR3"}, Outcome::kRun, ""},
        ArgumentCase{"Nothing", {}, Outcome::kBad, "say what to simulate"},
        ArgumentCase{"AnotherDevice",
                     {"usb"},
                     Outcome::kBad,
                     "unknown device \"usb\" (only serial is simulated)"},
        ArgumentCase{"AnUnknownOptionLast",
                     {"serial", "--model", "KR3", "--bogus"},
                     Outcome::kBad,
                     "unknown option \"--bogus\""},
        ArgumentCase{"AStrayArgument",
                     {"serial", "--model", "KR3", "extra"},
                     Outcome::kBad,
                     "unexpected argument \"extra\""},
        ArgumentCase{
            "AMissingValue", {"serial", "--model"}, Outcome::kBad, "\"--model\" needs a value"},
        ArgumentCase{"NoModel", {"serial", "--baud", "9600"}, Outcome::kBad, "--model is required"},
        ArgumentCase{"BinaryEscaped",
                     {"serial", "--model", "K\x1b[2J\xff"},
                     Outcome::kBad,
                     "unknown model \"K\\x1B[2J\\xFF\""},
        ArgumentCase{"ALongWordCut",
                     {"serial", "--model",
                      "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
                     Outcome::kBad,
                     "unknown model "
                     "\"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM...\""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SimArguments, TheOptionsSetTheControllerAndTheLine) {
    const ParsedSimArguments parsed = ParseSimArguments(
        {"serial", "--model", "Polyte5", "--format", "E71", "--baud", "19200", "--ignore-termios",
         "--quiet-frequency", "0C,0B", "--script", "taps.touch"});
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.error;
    EXPECT_EQ(parsed.args.controller.model, sim::FindModel("Polyte5"));
    EXPECT_EQ(parsed.args.controller.line.baud, 19200u);
    EXPECT_EQ(parsed.args.controller.line.data_bits, 7);
    EXPECT_EQ(parsed.args.controller.line.parity, sim::Parity::kEven);
    EXPECT_EQ(parsed.args.controller.line.stop_bits, 1);
    EXPECT_FALSE(parsed.args.follow_termios);
    EXPECT_EQ(parsed.args.controller.noise.quiet.code0, 0x0C);
    EXPECT_EQ(parsed.args.controller.noise.quiet.code1, 0x0B);
    EXPECT_EQ(parsed.args.script_path, "taps.touch");
}

}  // namespace
}  // namespace qvxsim
