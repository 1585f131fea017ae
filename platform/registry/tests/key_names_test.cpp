// Key and value names: length limits in the platform's characters, forbidden characters, path
// splitting and comparison without regard to case.
#include <gtest/gtest.h>

#include "platform/registry/key_names.h"

namespace qvx::reg {
namespace {

// "𐀀" (U+10000) is one code point but two UTF-16 units.
const std::string kSupplementary = "\xF0\x90\x80\x80";

// Returns `count` copies of `piece` back to back, for the length-limit cases.
std::string Repeat(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Gives, for one text, the result expected from CheckKeyName and the result expected from
// CheckValueName.
struct NameCase {
    const char* name;
    std::string text;
    DWORD key_result;
    DWORD value_result;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// The limits count characters, not bytes: 255 copies of a two-byte character (510 bytes) still
// pass as a key name, while 128 supplementary characters count as 256 UTF-16 units and exceed 255.
// Key names allow 255 and value names 16383, so the 16383-character text is refused only as a key.
// An empty name and a backslash are refused only for keys.
std::vector<NameCase> NameCases() {
    return {
        {"plain", "Parameters", ERROR_SUCCESS, ERROR_SUCCESS},
        {"empty", "", ERROR_INVALID_PARAMETER, ERROR_SUCCESS},
        {"spaces_and_punctuation", " a=b \"c\" [d] ", ERROR_SUCCESS, ERROR_SUCCESS},
        {"backslash", "a\\b", ERROR_INVALID_PARAMETER, ERROR_SUCCESS},
        {"newline", "a\nb", ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"nul", std::string("a\0b", 3), ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"invalid_utf8", "a\xC3", ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"overlong_utf8", "\xC0\xAF", ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"key_limit", Repeat("k", 255), ERROR_SUCCESS, ERROR_SUCCESS},
        {"key_limit_plus_one", Repeat("k", 256), ERROR_INVALID_PARAMETER, ERROR_SUCCESS},
        {"key_limit_in_two_byte_characters", Repeat("\xC3\xA9", 255), ERROR_SUCCESS, ERROR_SUCCESS},
        {"supplementary_count_twice", Repeat(kSupplementary, 128), ERROR_INVALID_PARAMETER,
         ERROR_SUCCESS},
        {"value_limit", Repeat("v", 16383), ERROR_INVALID_PARAMETER, ERROR_SUCCESS},
        {"value_limit_plus_one", Repeat("v", 16384), ERROR_INVALID_PARAMETER,
         ERROR_INVALID_PARAMETER},
    };
}

class NameCheckTest : public ::testing::TestWithParam<NameCase> {};

// Each case checks both functions on the same text.
TEST_P(NameCheckTest, AcceptsOrRefuses) {
    EXPECT_EQ(CheckKeyName(GetParam().text), GetParam().key_result);
    EXPECT_EQ(CheckValueName(GetParam().text), GetParam().value_result);
}

// The lambda names each instantiation after its case, so case names must be unique and made only
// of letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Names, NameCheckTest, ::testing::ValuesIn(NameCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// `components` is compared only when `result` is ERROR_SUCCESS.
struct PathCase {
    const char* name;
    const char* path;
    DWORD result;
    std::vector<std::string> components;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

// An empty path gives no components, naming the key itself. A single trailing backslash is
// dropped, but a leading one, an empty component or two trailing ones give ERROR_BAD_PATHNAME. A
// tab inside a component gives ERROR_INVALID_PARAMETER, so components are name-checked as well as
// split.
const PathCase kPaths[] = {
    {"empty_is_the_key_itself", "", ERROR_SUCCESS, {}},
    {"one", "Software", ERROR_SUCCESS, {"Software"}},
    {"three",
     "System\\CurrentControlSet\\Services",
     ERROR_SUCCESS,
     {"System", "CurrentControlSet", "Services"}},
    {"trailing_backslash", "a\\b\\", ERROR_SUCCESS, {"a", "b"}},
    {"leading_backslash", "\\a", ERROR_BAD_PATHNAME, {}},
    {"only_backslash", "\\", ERROR_BAD_PATHNAME, {}},
    {"empty_component", "a\\\\b", ERROR_BAD_PATHNAME, {}},
    {"two_trailing_backslashes", "a\\\\", ERROR_BAD_PATHNAME, {}},
    {"control_character", "a\\b\tc", ERROR_INVALID_PARAMETER, {}},
};

class PathSplitTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSplitTest, Splits) {
    std::vector<std::string_view> components;
    // SplitKeyPath fills string_views, which are turned into strings below so they compare with
    // the expected list.
    ASSERT_EQ(SplitKeyPath(GetParam().path, &components), GetParam().result);
    if (GetParam().result != ERROR_SUCCESS) return;
    EXPECT_EQ(std::vector<std::string>(components.begin(), components.end()),
              GetParam().components);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathSplitTest, ::testing::ValuesIn(kPaths),
                         [](const auto& test) { return std::string(test.param.name); });

// FoldName must map spellings that differ only in case to equal values, for accented Latin and
// Cyrillic letters as well as ASCII, and still keep different letters apart.
TEST(FoldNameTest, EqualWithoutRegardToCaseBeyondAscii) {
    EXPECT_EQ(FoldName("TouchMode"), FoldName("TOUCHMODE"));
    EXPECT_EQ(FoldName("LiftoffTime"), FoldName("LiftOffTime"));
    EXPECT_EQ(FoldName("\xC3\xA4rger"), FoldName("\xC3\x84RGER"));  // ärger / ÄRGER
    EXPECT_EQ(FoldName("\xD0\xBC\xD1\x8B\xD1\x88\xD1\x8C"),         // мышь
              FoldName("\xD0\x9C\xD0\xAB\xD0\xA8\xD0\xAC"));        // МЫШЬ
    EXPECT_NE(FoldName("a"), FoldName("b"));
}

}  // namespace
}  // namespace qvx::reg
