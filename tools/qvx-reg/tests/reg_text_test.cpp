// The text form of values: how each kind of value is written, and how lines are read back or
// refused.
#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_support.h"
#include "tools/qvx-reg/reg_text.h"

namespace qvx::regtool {
namespace {

using namespace std::string_view_literals;
using reg::RegValue;
using reg::testing::Bytes;
using reg::testing::Hex;

// One row of the format table: a case name used for test naming, the value's name and stored
// value, and the exact text FormatValue must return, which spans two lines when the data wraps.
struct FormatCase {
    const char* name;
    std::string value_name;
    RegValue value;
    std::string line;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// DWORD data is read little-endian, so bytes 78 56 34 12 print as 12345678. An empty value name
// prints as @, while a value really named @ stays quoted. String data becomes quoted text only
// when it is one NUL-terminated run with no line break; anything else becomes hex(1) bytes. Data
// whose length does not fit its type, such as a three-byte DWORD, falls back to hex with the type
// number.
std::vector<FormatCase> FormatCases() {
    // Type numbers print in lowercase hex without padding: REG_QWORD, 11, is hex(b), and the
    // largest type is hex(ffffffff). For wrapping, "w"=hex: is 8 characters and each byte adds 3
    // ("xx,"). So 23 bytes reach 8 + 69 = 77 characters, a backslash ends the line, and the rest
    // go on a line indented by two blanks.
    return {
        {"dword", "TSNumber", {REG_DWORD, Hex("0a 00 00 00")}, "\"TSNumber\"=dword:0000000a"},
        {"dword_high_bytes", "x", {REG_DWORD, Hex("78 56 34 12")}, "\"x\"=dword:12345678"},
        {"default_value", "", {REG_SZ, Bytes("COM1\0"sv)}, "@=\"COM1\""},
        {"name_called_at", "@", {REG_SZ, Bytes("\0"sv)}, "\"@\"=\"\""},
        {"escapes", "a\"b\\c", {REG_SZ, Bytes("x\"y\\z\0"sv)}, "\"a\\\"b\\\\c\"=\"x\\\"y\\\\z\""},
        {"ansi_text_as_utf8", "e", {REG_SZ, Hex("e9 74 80 00")}, "\"e\"=\"\xC3\xA9t\xE2\x82\xAC\""},
        {"text_without_terminator", "t", {REG_SZ, Bytes("abc")}, "\"t\"=hex(1):61,62,63"},
        {"text_with_a_line_break", "t", {REG_SZ, Bytes("a\nb\0"sv)}, "\"t\"=hex(1):61,0a,62,00"},
        {"text_with_inner_nul", "t", {REG_SZ, Bytes("a\0b\0"sv)}, "\"t\"=hex(1):61,00,62,00"},
        {"text_without_bytes", "t", {REG_SZ, {}}, "\"t\"=hex(1):"},
        {"dword_of_three_bytes", "d", {REG_DWORD, Hex("01 02 03")}, "\"d\"=hex(4):01,02,03"},
        {"empty_binary", "b", {REG_BINARY, {}}, "\"b\"=hex:"},
        {"expand_sz", "p", {REG_EXPAND_SZ, Bytes("%a%\0"sv)}, "\"p\"=hex(2):25,61,25,00"},
        {"multi_sz", "m", {REG_MULTI_SZ, Bytes("a\0b\0\0"sv)}, "\"m\"=hex(7):61,00,62,00,00"},
        {"qword",
         "q",
         {REG_QWORD, Hex("01 02 03 04 05 06 07 08")},
         "\"q\"=hex(b):01,02,03,04,05,06,07,08"},
        {"largest_type", "z", {0xFFFFFFFF, Hex("00")}, "\"z\"=hex(ffffffff):00"},
        // 23 bytes fill the first line to column 77, the rest go on the next.
        {"long_data_wraps",
         "w",
         {REG_BINARY, Hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 "
                          "17 18 19 1a 1b 1c 1d")},
         "\"w\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
         "  17,18,19,1a,1b,1c,1d"},
    };
}

// No fixture state: each case is a single call on its parameter.
class FormatValueTest : public ::testing::TestWithParam<FormatCase> {};

// The whole text is compared, so spacing, the case of hex digits and the wrap point all have to
// match.
TEST_P(FormatValueTest, WritesTheLine) {
    EXPECT_EQ(FormatValue(GetParam().value_name, GetParam().value), GetParam().line);
}

// The case name becomes the test name, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormatValueTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// One row of the parse table. When ok is false, only the refusal and a non-empty message are
// checked. When ok is true, a value of nullopt means the line deletes the value ("name"=-).
struct ParseCase {
    const char* name;
    std::string line;
    bool ok;
    std::string value_name;
    std::optional<RegValue> value;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Reading is looser than writing: dword accepts upper-case digits, fewer than eight of them,
// upper-case DWORD and blanks around =, and hex(...) accepts an upper-case type. It stays strict
// elsewhere: at most eight dword digits, hex bytes of exactly two digits joined by commas, and a
// type that fits 32 bits, so hex(100000000) is refused.
std::vector<ParseCase> ParseCases() {
    return {
        {"dword_upper_case_digits", "\"a\"=dword:0000000A", true, "a",
         RegValue{REG_DWORD, Hex("0a 00 00 00")}},
        {"dword_short_with_spaces", "\"a\" = DWORD:a", true, "a",
         RegValue{REG_DWORD, Hex("0a 00 00 00")}},
        {"default_text", "@=\"x\"", true, "", RegValue{REG_SZ, Bytes("x\0"sv)}},
        {"escaped_name", "\"q\\\"\\\\\"=\"v\"", true, "q\"\\", RegValue{REG_SZ, Bytes("v\0"sv)}},
        {"utf8_text_to_ansi", "\"a\"=\"\xC3\xA9t\xC3\xA9\"", true, "a",
         RegValue{REG_SZ, Hex("e9 74 e9 00")}},
        {"empty_binary", "\"a\"=hex:", true, "a", RegValue{REG_BINARY, {}}},
        {"typed_hex", "\"a\"=hex(0):01", true, "a", RegValue{REG_NONE, Hex("01")}},
        {"largest_type", "\"a\"=hex(FFFFFFFF):01,02", true, "a",
         RegValue{0xFFFFFFFF, Hex("01 02")}},
        {"delete", "\"a\"=-", true, "a", std::nullopt},
        {"dword_nine_digits", "\"a\"=dword:123456789", false, "", std::nullopt},
        {"dword_without_digits", "\"a\"=dword:", false, "", std::nullopt},
        {"dword_not_hex", "\"a\"=dword:xyz", false, "", std::nullopt},
        {"hex_one_digit_bytes", "\"a\"=hex:1,2", false, "", std::nullopt},
        {"hex_without_commas", "\"a\"=hex:0102", false, "", std::nullopt},
        {"hex_type_unclosed", "\"a\"=hex(:01", false, "", std::nullopt},
        {"hex_type_too_big", "\"a\"=hex(100000000):01", false, "", std::nullopt},
        {"unterminated_text", "\"a\"=\"abc", false, "", std::nullopt},
        {"text_then_more", "\"a\"=\"x\"y", false, "", std::nullopt},
        {"unknown_escape", "\"a\"=\"\\n\"", false, "", std::nullopt},
        {"text_outside_the_code_page", "\"a\"=\"\xE6\x97\xA5\"", false, "", std::nullopt},
        {"unquoted_name", "a=dword:1", false, "", std::nullopt},
        {"missing_equals", "\"a\"dword:1", false, "", std::nullopt},
        {"unknown_data", "\"a\"=text", false, "", std::nullopt},
    };
}

class ParseValueLineTest : public ::testing::TestWithParam<ParseCase> {};

// ParseValueLine fills its out-parameters and returns whether the line was read.
TEST_P(ParseValueLineTest, ReadsOrRefuses) {
    const ParseCase& c = GetParam();
    ValueLine parsed;
    std::string error;
    // ASSERT ends the case on a mismatch, so a line wrongly accepted or refused is not also
    // compared field by field.
    ASSERT_EQ(ParseValueLine(c.line, &parsed, &error), c.ok) << error;
    if (!c.ok) {
        // A refusal must always say why.
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(parsed.name, c.value_name);
    // Optional values are compared, so a delete line must yield no value, and every other line a
    // value whose type and bytes both match.
    EXPECT_EQ(parsed.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseValueLineTest, ::testing::ValuesIn(ParseCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StringDataTest, OnlyDataThatComesBackExactlyIsWrittenAsText) {
    // Every byte of the code page (but the controls) survives "text", including the five
    // that Windows-1252 leaves undefined.
    std::vector<std::uint8_t> all;
    // Bytes 0x20 through 0xFF are 224 bytes; with the terminator added, the string data is 225
    // bytes in all.
    for (int byte = 0x20; byte <= 0xFF; ++byte)
        all.push_back(static_cast<std::uint8_t>(byte));
    all.push_back(0);
    // Succeeds only if every one of those bytes has a text form.
    const auto text = StringDataAsText(all);
    ASSERT_TRUE(text.has_value());
    // Converting the text back must give the same 225 bytes, terminator included.
    EXPECT_EQ(TextAsStringData(*text), all);

    // A tab is a control character, so this data has no text form.
    EXPECT_FALSE(StringDataAsText(Bytes("tab\there\0"sv)).has_value());
    // A second NUL after the terminator would be lost in text, so this data is refused too.
    EXPECT_FALSE(StringDataAsText(Bytes("two\0\0"sv)).has_value());
}

}  // namespace
}  // namespace qvx::regtool
