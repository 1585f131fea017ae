// qvxhost's command line: each good line gives the ports, flavour and output it says; each bad
// one is refused with a message that says what is wrong.
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvx::host {
namespace {

using Kind = ComPortChoice::Kind;

// One port as a line of the expected table: parity 'N', 'E' or 'O'.
struct Port {
    int com;
    Kind kind;
    std::string tty_path;
    std::string model;
    char parity = 'N';
    int data_bits = 8;
    int stop_bits = 1;
    std::uint32_t baud = 9600;
    ScriptSource script = ScriptSource::kBuiltInDemo;
    std::string script_path;
};

struct GoodLine {
    const char* name;
    std::vector<std::string> args;
    Flavour flavour;
    OutputMode output;
    std::vector<Port> ports;
};

char ParityLetter(sim::Parity parity) {
    switch (parity) {
        case sim::Parity::kNone:
            return 'N';
        case sim::Parity::kOdd:
            return 'O';
        case sim::Parity::kEven:
            return 'E';
    }
    return '?';
}

const Port kDefaultCom1{1, Kind::kSimulated, "", "KR3"};

const GoodLine kGoodLines[] = {
    {"NothingGivenIsASimulatedKR3OnCom1",
     {},
     Flavour::kWin2000,
     OutputMode::kDesktop,
     {kDefaultCom1}},
    {"Nt4AndPrintOnly",
     {"--flavour", "NT4", "--output", "print"},
     Flavour::kNt4,
     OutputMode::kPrint,
     {kDefaultCom1}},
    {"ARealPortReplacesTheDefault",
     {"--com1", "tty:/dev/ttyUSB0"},
     Flavour::kWin2000,
     OutputMode::kDesktop,
     {{1, Kind::kTty, "/dev/ttyUSB0", ""}}},
    {"ASimulatedPortWithEveryOption",
     {"--com2", "sim:polyte5,format=E71,baud=19200,script=/tmp/a.touch"},
     Flavour::kWin2000,
     OutputMode::kDesktop,
     {{2, Kind::kSimulated, "", "Polyte5", 'E', 7, 1, 19200, ScriptSource::kFile, "/tmp/a.touch"}}},
    {"PortsInNumberOrder",
     {"--com3", "sim:J4,script=none", "--com1", "tty:/dev/ttyS0"},
     Flavour::kWin2000,
     OutputMode::kDesktop,
     {{1, Kind::kTty, "/dev/ttyS0", ""},
      {3, Kind::kSimulated, "", "J4", 'N', 8, 1, 9600, ScriptSource::kNone}}},
    {"ValuesAfterAnEqualsSign",
     {"--flavour=nt4", "--output=print", "--com2=sim:J4,script=none"},
     Flavour::kNt4,
     OutputMode::kPrint,
     {{2, Kind::kSimulated, "", "J4", 'N', 8, 1, 9600, ScriptSource::kNone}}},
    {"ComWithALeadingZero",
     {"--com01", "tty:/dev/ttyS0"},
     Flavour::kWin2000,
     OutputMode::kDesktop,
     {{1, Kind::kTty, "/dev/ttyS0", ""}}},
    {"TheBuiltInScriptByName",
     {"--com256", "sim:KR3,script=demo,format=O82"},
     Flavour::kWin2000,
     OutputMode::kDesktop,
     {{256, Kind::kSimulated, "", "KR3", 'O', 8, 2}}},
};

class GoodLines : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLines, GiveWhatTheySay) {
    const GoodLine& line = GetParam();
    HostOptions options;
    std::string error;
    ASSERT_TRUE(ParseHostOptions(line.args, &options, &error)) << error;
    EXPECT_EQ(options.flavour, line.flavour);
    EXPECT_EQ(options.output, line.output);
    ASSERT_EQ(options.ports.size(), line.ports.size());
    for (std::size_t i = 0; i < line.ports.size(); ++i) {
        const ComPortChoice& got = options.ports[i];
        const Port& want = line.ports[i];
        SCOPED_TRACE("port " + std::to_string(i));
        EXPECT_EQ(got.com_number, want.com);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.tty_path, want.tty_path);
        if (want.kind == Kind::kTty) continue;
        ASSERT_NE(got.model, nullptr);
        EXPECT_EQ(got.model->name, want.model);
        EXPECT_EQ(ParityLetter(got.line.parity), want.parity);
        EXPECT_EQ(got.line.data_bits, want.data_bits);
        EXPECT_EQ(got.line.stop_bits, want.stop_bits);
        EXPECT_EQ(got.line.baud, want.baud);
        EXPECT_EQ(got.script, want.script);
        EXPECT_EQ(got.script_path, want.script_path);
    }
}

INSTANTIATE_TEST_SUITE_P(HostOptions, GoodLines, ::testing::ValuesIn(kGoodLines),
                         [](const auto& test) { return std::string(test.param.name); });

struct BadLine {
    const char* name;
    std::vector<std::string> args;
    std::string error;
};

const BadLine kBadLines[] = {
    {"UnknownFlavour", {"--flavour", "win95"}, "--flavour takes win2000 or nt4, not \"win95\""},
    {"MissingValue", {"--com1"}, "--com1 needs a value"},
    {"UnknownOption", {"--colour", "red"}, "unknown option --colour"},
    {"ComZero", {"--com0", "sim:KR3"}, "--com0: COM ports are numbered 1 to 256"},
    {"ComZeroWithAnEqualsSign", {"--com0=sim:KR3"}, "--com0: COM ports are numbered 1 to 256"},
    {"ComTooBigForANumber",
     {"--com99999999999", "sim:KR3"},
     "--com99999999999: COM ports are numbered 1 to 256"},
    {"ComNotANumber", {"--comX", "sim:KR3"}, "unknown option --comX"},
    {"UnknownOptionLast", {"--bogus"}, "unknown option --bogus"},
    {"UnknownOptionWithAnEqualsSign", {"--bogus=1"}, "unknown option --bogus"},
    {"UnknownShortOption", {"-x"}, "unknown option -x"},
    {"StrayArgument", {"extra"}, "unexpected argument extra"},
    {"StrayArgumentAfterAnOption", {"--output", "print", "extra"}, "unexpected argument extra"},
    {"FlavourWithoutValue", {"--flavour"}, "--flavour needs a value"},
    {"EmptyValueAfterAnEqualsSign", {"--flavour="}, "--flavour takes win2000 or nt4, not \"\""},
    {"ComBeyond256", {"--com257", "sim:KR3"}, "--com257: COM ports are numbered 1 to 256"},
    {"SamePortTwice", {"--com1", "sim:KR3", "--com1", "tty:/dev/ttyS0"}, "--com1 is given twice"},
    {"NeitherForm",
     {"--com1", "/dev/ttyUSB0"},
     "--com1: \"/dev/ttyUSB0\" is neither tty:PATH nor sim:MODEL[,options]"},
    {"TtyWithoutPath",
     {"--com1", "tty:"},
     "--com1: tty: needs the path of a terminal device, such as tty:/dev/ttyUSB0"},
    {"UnknownModel", {"--com1", "sim:KR9"}, "--com1: unknown controller model \"KR9\""},
    {"UnknownFormat",
     {"--com1", "sim:KR3,format=N91"},
     "--com1: format=N91 is not a line format such as N81 or E71"},
    {"BaudNotANumber",
     {"--com1", "sim:KR3,baud=fast"},
     "--com1: baud=fast is not a rate from 1 to 230400"},
    {"BaudTooHigh",
     {"--com1", "sim:KR3,baud=460800"},
     "--com1: baud=460800 is not a rate from 1 to 230400"},
    {"OptionWithoutValue",
     {"--com1", "sim:KR3,script"},
     "--com1: option \"script\" needs a value (name=value)"},
    {"UnknownPortOption",
     {"--com1", "sim:KR3,parity=E"},
     "--com1: unknown option \"parity\" (format, baud, script)"},
    {"UnknownOutput",
     {"--output", "speaker"},
     "--output takes desktop, x or print, not \"speaker\""},
};

class BadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLines, AreRefusedSayingWhy) {
    HostOptions options;
    std::string error;
    EXPECT_FALSE(ParseHostOptions(GetParam().args, &options, &error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(HostOptions, BadLines, ::testing::ValuesIn(kBadLines),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::host
