// The TYPE and DATA arguments of the add command.
#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_support.h"
#include "tools/qvx-reg/value_args.h"

namespace qvx::regtool {
namespace {

using namespace std::string_view_literals;
using reg::testing::Bytes;
using reg::testing::Hex;

// Names are tried first, case-insensitively, against the type table. Anything else goes to the
// number parser, whose limit is UINT32_MAX, so 0xFFFFFFFF passes and 0x100000000 does not. An
// empty string matches no name and is also rejected as a number.
TEST(TypeArgumentTest, NamesInAnyCaseAndNumbers) {
    EXPECT_EQ(ParseTypeArgument("REG_SZ"), REG_SZ);
    EXPECT_EQ(ParseTypeArgument("reg_dword"), REG_DWORD);
    EXPECT_EQ(ParseTypeArgument("REG_QWORD"), REG_QWORD);
    EXPECT_EQ(ParseTypeArgument("REG_RESOURCE_REQUIREMENTS_LIST"), 10u);
    EXPECT_EQ(ParseTypeArgument("42"), 42u);
    EXPECT_EQ(ParseTypeArgument("0xFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseTypeArgument("0x100000000"), std::nullopt);
    EXPECT_EQ(ParseTypeArgument("REG_FOO"), std::nullopt);
    EXPECT_EQ(ParseTypeArgument(""), std::nullopt);
}

// One row of the data table: name labels the test instance, ok is the expected return value, and
// data holds the expected bytes, which are compared only when ok is true.
struct DataCase {
    const char* name;
    DWORD type;
    std::string text;
    bool ok;
    std::vector<std::uint8_t> data;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const DataCase& c, std::ostream* os) {
    *os << c.name;
}

// Numbers are stored little-endian: "10" becomes 0a 00 00 00, and REG_DWORD_BIG_ENDIAN reverses
// those four bytes. String cases expect one byte per character plus a terminator, and input that
// has no ANSI equivalent must fail. For REG_MULTI_SZ, the two characters backslash and zero split
// the strings, and one more zero ends the list. The type 0x1234 falls through to the
// hexadecimal-bytes parser.
std::vector<DataCase> DataCases() {
    return {
        {"dword_decimal", REG_DWORD, "10", true, Hex("0a 00 00 00")},
        {"dword_hex", REG_DWORD, "0x10", true, Hex("10 00 00 00")},
        {"dword_largest", REG_DWORD, "4294967295", true, Hex("ff ff ff ff")},
        {"dword_too_big", REG_DWORD, "4294967296", false, {}},
        {"dword_negative", REG_DWORD, "-1", false, {}},
        {"dword_not_a_number", REG_DWORD, "abc", false, {}},
        {"dword_empty", REG_DWORD, "", false, {}},
        {"dword_big_endian", REG_DWORD_BIG_ENDIAN, "0x01020304", true, Hex("01 02 03 04")},
        {"qword", REG_QWORD, "0x0102030405060708", true, Hex("08 07 06 05 04 03 02 01")},
        {"sz", REG_SZ, "COM1", true, Bytes("COM1\0"sv)},
        {"sz_empty", REG_SZ, "", true, Hex("00")},
        {"sz_ansi", REG_SZ, "\xC3\xA9t\xC3\xA9", true, Hex("e9 74 e9 00")},
        {"sz_outside_the_code_page", REG_SZ, "\xE6\x97\xA5", false, {}},
        {"expand_sz", REG_EXPAND_SZ, "%x%", true, Bytes("%x%\0"sv)},
        {"multi_sz", REG_MULTI_SZ, "a\\0b", true, Bytes("a\0b\0\0"sv)},
        {"multi_sz_empty", REG_MULTI_SZ, "", true, Hex("00 00")},
        {"binary", REG_BINARY, "0aff01", true, Hex("0a ff 01")},
        {"binary_with_commas", REG_BINARY, "0a,ff,01", true, Hex("0a ff 01")},
        {"binary_empty", REG_BINARY, "", true, {}},
        {"binary_odd_digits", REG_BINARY, "0af", false, {}},
        {"binary_not_hex", REG_BINARY, "zz", false, {}},
        {"other_type", 0x1234, "ff", true, Hex("ff")},
    };
}

class DataArgumentTest : public ::testing::TestWithParam<DataCase> {};

// A failing case checks only that some message was written; value is not examined. The ASSERT
// prints the message when the result differs from what the case expects.
TEST_P(DataArgumentTest, ParsesOrExplains) {
    const DataCase& c = GetParam();
    reg::RegValue value;
    std::string error;
    ASSERT_EQ(ParseDataArgument(c.type, c.text, &value, &error), c.ok) << error;
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.data, c.data);
}

// Each instance is named after its case, so every name in DataCases must be unique and made only
// of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, DataArgumentTest, ::testing::ValuesIn(DataCases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::regtool
