// qvxctl window post|send: what its command line asks, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qvxctl/window_commands.h"

namespace qvx::ctl {
namespace {

struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    WindowMessageArgs expected;
};

TEST(WindowArgs, TakesHandlesMessagesAndParametersInDecimalOrHex) {
    const GoodCase cases[] = {
        {"send_defaults", {"send", "0x01000000", "1125"}, {true, 0x01000000, 1125, 0, 0, 5000}},
        {"post_all", {"post", "16777218", "0x10", "7", "-5"}, {false, 16777218, 0x10, 7, -5, 5000}},
        {"send_timeout_first",
         {"--timeout", "0", "send", "2", "1", "0xFFFFFFFFFFFFFFFF"},
         {true, 2, 1, 0xFFFFFFFFFFFFFFFFull, 0, 0}},
    };
    for (const GoodCase& c : cases) {
        WindowMessageArgs parsed;
        std::string error;
        ASSERT_TRUE(ParseWindowArgs(c.args, &parsed, &error)) << c.name << ": " << error;
        EXPECT_EQ(parsed.send, c.expected.send) << c.name;
        EXPECT_EQ(parsed.window, c.expected.window) << c.name;
        EXPECT_EQ(parsed.message, c.expected.message) << c.name;
        EXPECT_EQ(parsed.wparam, c.expected.wparam) << c.name;
        EXPECT_EQ(parsed.lparam, c.expected.lparam) << c.name;
        EXPECT_EQ(parsed.timeout_ms, c.expected.timeout_ms) << c.name;
    }
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

TEST(WindowArgs, RefusesWhatIsNotAWindowMessage) {
    const char* usage = "window takes post|send HWND MESSAGE [WPARAM [LPARAM]] [--timeout MS]";
    const BadCase cases[] = {
        {"no_message", {"send", "0x10"}, usage},
        {"unknown_verb", {"call", "0x10", "1"}, usage},
        {"too_many", {"send", "2", "1", "2", "3", "4"}, usage},
        {"handle_zero", {"send", "0", "1"}, "not a window handle: 0"},
        {"handle_past_32_bits", {"send", "0x100000000", "1"}, "not a window handle: 0x100000000"},
        {"negative_handle", {"send", "-2", "1"}, "not a window handle: -2"},
        {"message_not_a_number", {"post", "2", "12x"}, "not a message number: 12x"},
        {"bare_hex_prefix", {"post", "2", "0x"}, "not a message number: 0x"},
        {"negative_wparam", {"post", "2", "1", "-1"}, "not a WPARAM: -1"},
        {"timeout_on_post", {"post", "2", "1", "--timeout", "5"}, "--timeout is for send only"},
        {"timeout_without_value",
         {"send", "2", "1", "--timeout"},
         "--timeout takes milliseconds, 0 to 4294967294"},
        {"timeout_infinite",
         {"send", "2", "1", "--timeout", "4294967295"},
         "--timeout takes milliseconds, 0 to 4294967294"},
    };
    for (const BadCase& c : cases) {
        std::string error;
        EXPECT_FALSE(CheckWindowArgs(c.args, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

}  // namespace
}  // namespace qvx::ctl
