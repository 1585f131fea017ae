// Trace lines: every directive, comments and blanks, and the malformed lines that must be
// refused.
#include "tools/qvx-replay/trace_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace replay {
namespace {

using ::testing::HasSubstr;

// A directive written back in a canonical form, for comparison.
std::string Describe(const Directive& directive) {
    // Visits whichever alternative the variant holds; the if-constexpr chain picks each branch at
    // compile time from the alternative's type.
    std::ostringstream s;
    std::visit(
        [&s](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, ConfigDirective>) {
                s << "config";
                // Prints the field's own name rather than the spelling used in the trace, which is
                // how "liftofftime" comes back as "LiftOffTime".
                for (const ConfigSetting& c : d.settings)
                    s << ' ' << c.field->name << '=' << c.value;
            } else if constexpr (std::is_same_v<T, BytesDirective>) {
                s << "bytes";
                // Cast to int so each byte prints as a decimal number instead of a character,
                // giving "192" for C0.
                for (const std::uint8_t b : d.bytes)
                    s << ' ' << static_cast<int>(b);
            } else if constexpr (std::is_same_v<T, TickDirective>) {
                s << "tick " << d.count;
            } else if constexpr (std::is_same_v<T, ArmDirective>) {
                s << "arm " << d.size << ' ' << d.wait_ms;
            } else {
                // ResetDirective is the only alternative left after the four above.
                s << "reset";
            }
        },
        directive);
    return s.str();
}

// One row of the table. The expected text is compared whole, unless it begins with "error: ", in
// which case only the rest of it must appear in the message.
struct LineCase {
    const char* name;
    const char* line;
    const char* expected;  // canonical directive, "" for nothing, or "error: <part of message>"
};

// Lets GoogleTest print a row by its name alone, so a failing row whose line holds control bytes
// is still reported readably.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TraceLines, Parse) {
    const LineCase& c = GetParam();
    const ParsedLine parsed = ParseTraceLine(c.line);
    const std::string expected = c.expected;
    // substr(7) strips the seven characters of "error: " and leaves the message fragment to look
    // for.
    if (expected.starts_with("error: ")) {
        EXPECT_FALSE(parsed.directive.has_value());
        EXPECT_THAT(parsed.error, HasSubstr(expected.substr(7)));
        return;
    }
    // A line that parses must leave the error empty; a blank or comment line gives no directive
    // and so compares as the empty string.
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.directive ? Describe(*parsed.directive) : "", expected);
}

// The last argument turns each row's name into the test name, such as
// Lines/TraceLines.Parse/TickHex. In ConfigNegativeHex the minus is taken first, so "0x1" is read
// as decimal, stops at 'x' and is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLines,
    ::testing::Values(
        LineCase{"Blank", "", ""}, LineCase{"Spaces", "  \t ", ""},
        LineCase{"Comment", "# touch-down", ""}, LineCase{"CarriageReturn", "tick\r", "tick 1"},
        LineCase{"TrailingComment", "tick 3 # three", "tick 3"},
        LineCase{"TickDefault", "tick", "tick 1"}, LineCase{"TickZero", "tick 0", "tick 0"},
        LineCase{"TickHex", "tick 0x10", "tick 16"},
        LineCase{"Bytes", "bytes C0 00 08 7f", "bytes 192 0 8 127"},
        LineCase{"BytesNone", "bytes", "bytes"}, LineCase{"Arm", "arm 10 1000", "arm 10 1000"},
        LineCase{"Reset", "reset", "reset"},
        LineCase{"Config", "config TouchMode=2 Left=0x8000 VerticalCursorOffset=-100",
                 "config TouchMode=2 Left=32768 VerticalCursorOffset=-100"},
        LineCase{"ConfigNameIgnoresCase", "config liftofftime=3", "config LiftOffTime=3"},
        LineCase{"ConfigLargestValue", "config AudibleFreq=4294967295",
                 "config AudibleFreq=4294967295"},
        LineCase{"ConfigSmallestValue", "config TouchRange=-2147483648",
                 "config TouchRange=-2147483648"},
        LineCase{"ConfigNothing", "config", "config"},
        LineCase{"UnknownDirective", "frob 1", "error: unknown directive \"frob\""},
        LineCase{"DirectiveCase", "Tick", "error: unknown directive"},
        LineCase{"ByteOneDigit", "bytes C0 0", "error: \"0\""},
        LineCase{"ByteThreeDigits", "bytes C00", "error: \"C00\""},
        LineCase{"ByteHexPrefix", "bytes 0x", "error: \"0x\""},
        LineCase{"ByteNotHex", "bytes ZZ", "error: \"ZZ\""},
        LineCase{"TickNegative", "tick -1", "error: bad tick count"},
        LineCase{"TickWord", "tick x", "error: bad tick count"},
        LineCase{"TickTwoCounts", "tick 1 2", "error: at most one"},
        LineCase{"ArmOneNumber", "arm 10", "error: SIZE and WAITMS"},
        LineCase{"ArmNegativeSize", "arm -1 10", "error: bad buffer size"},
        LineCase{"ArmHugeSize", "arm 2000000 10", "error: bad buffer size"},
        LineCase{"ArmNegativeWait", "arm 10 -5", "error: bad wait"},
        LineCase{"ResetWithArgument", "reset now", "error: reset takes nothing"},
        LineCase{"ConfigWithoutValue", "config TouchMode", "error: NAME=VALUE"},
        LineCase{"ConfigUnknownName", "config Nope=1", "error: unknown configuration value"},
        LineCase{"ConfigEmptyValue", "config TouchMode=", "error: bad 32-bit value"},
        LineCase{"ConfigTrailingJunk", "config TouchMode=1x", "error: bad 32-bit value"},
        LineCase{"ConfigTooLarge", "config TouchMode=4294967296", "error: bad 32-bit value"},
        LineCase{"ConfigTooSmall", "config TouchMode=-2147483649", "error: bad 32-bit value"},
        LineCase{"ConfigNegativeHex", "config TouchMode=-0x1", "error: bad 32-bit value"},
        // Binary fed by mistake is quoted escaped, and a long word cut at 64 characters.
        LineCase{"BinaryDirectiveEscaped", "fr\x01\xffob 1",
                 "error: unknown directive \"fr\\x01\\xFFob\""},
        LineCase{"BinaryByteEscaped", "bytes C0 \x7f\x80",
                 "error: expected two hex digits, got \"\\x7F\\x80\""},
        LineCase{"LongDirectiveCut",
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                 "error: unknown directive "
                 "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"..."}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace replay
