// qvx-reg params: the effective values of one touchscreen with their origins.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/registry/tests/registry_test_support.h"
#include "testing/store_layout.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

using testing_support::Dword;
using testing_support::RegistryLayout;
using testing_support::Text;

// Each test gets a fresh in-memory store and a session on it holding the system token; SetUp
// writes one touchscreen layout into that store before the test body runs.
class ParamsCommandTest : public ::testing::Test {
  protected:
    // Touchscreen 0003 gets its instance values, a video-mode key named by the same text as its
    // VideoMode value, and a TouchMode under the .DEFAULT user. Values left out here, such as
    // TouchRange, are the ones the tests expect to see reported with a default origin.
    void SetUp() override {
        RegistryLayout layout;
        layout
            .instance("0003", {Dword("Baudrate", 300), Text("PortName", "COM2"),
                               Text("VideoMode", "800x600x16x60")})
            .video_mode("0003", "800x600x16x60", {Dword("AlignEnable", 1)})
            .user(".DEFAULT", "0003", {Dword("TouchMode", 4)});
        // A fatal failure here stops the test before its body, so no test runs against a
        // half-written layout.
        ASSERT_EQ(testing_support::WriteLayout(layout, session_), ERROR_SUCCESS);
    }
    // Returns the exit code with standard output and error joined into one text, so a check can
    // find a line whichever stream carries it.
    std::pair<int, std::string> Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = RunRegTool(args, *store_, session_, out, err);
        return {code, out.str() + err.str()};
    }
    // store_ must stay declared before session_: members are built in declaration order, and
    // session_ binds to *store_.
    std::unique_ptr<reg::Store> store_ = reg::testing::MemoryStore();
    reg::Session session_{*store_, reg::testing::SystemToken()};
};

// The touchscreen is named by its number, 3, and shown under the four-digit key 0003. Each row is
// two blanks, the value name padded to a 22-wide column, the padded value, then its origin. A
// stored Baudrate of 300 is shown as 1200 and marked clamped. TouchRange, which was never stored,
// shows 4 as default. AlignEnable, stored as 1 under the video-mode key, is shown as 0 and marked
// forced off.
TEST_F(ParamsCommandTest, ShowsEveryValueWithItsOrigin) {
    const auto [code, text] = Run({"params", "--user", ".DEFAULT", "3"});
    ASSERT_EQ(code, kExitOk) << text;
    const char* kInstance =
        "[HKLM\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0003]\n";
    EXPECT_NE(text.find(kInstance), std::string::npos) << text;
    for (const char* line : {
             "  Baudrate              1200              clamped\n",
             "  PortName              \"COM2\"            store\n",
             "  TouchRange            4                 default\n",
             "  TouchMode             4                 store\n",
             "  AlignEnable           0                 forced off: an alignment value failed to "
             "read\n",
         }) {
        // Each row is searched for as a whole line with its newline, so any change in padding or
        // origin text breaks the match.
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
    // The user's keys under the user asked for, not under the caller's HKCU.
    EXPECT_NE(text.find("[HKU\\.DEFAULT\\Control Panel\\QvxTch\\0003]\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[HKU\\.DEFAULT\\Control Panel\\Mouse]\n"), std::string::npos) << text;
    // With --user, every user key is named under HKU and that user's name, so HKCU must not appear
    // anywhere.
    EXPECT_EQ(text.find("HKCU"), std::string::npos) << text;
}

// Each case gives the exit code and a piece of text that must appear. usb2000 takes the serial as
// written, and usb98 also takes a 0x number, shown as serial USB000012ab under a VxD path. Output
// for 9x mentions ControllerID. Usage errors: an unknown reader, a number with path characters or
// five digits, a serial holding a backslash, an unknown user, and --user with no value.
TEST_F(ParamsCommandTest, ReaderAndInstanceFormsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {{"params", "--reader", "usb2000", "USB000012ab"}, kExitOk, "\\USB000012ab]"},
        {{"params", "--reader", "usb98", "0x12ab"}, kExitOk, "VxD\\QvxTch\\USB000012ab]"},
        {{"params", "--reader", "9x", "0"}, kExitOk, "ControllerID"},
        {{"params", "--reader", "os2", "0"}, kExitUsage, "unknown reader"},
        {{"params", "0\\..\\x"}, kExitUsage, "not a touchscreen number"},
        {{"params", "12345"}, kExitUsage, "not a touchscreen number"},
        {{"params", "--reader", "usb2000", "USB12\\34"}, kExitUsage, "not a touchscreen serial"},
        {{"params", "--user", "no-such-user-here", "0"}, kExitUsage, "unknown user"},
        {{"params", "--user"}, kExitUsage, "needs a value"},
    };
    for (const Case& c : cases) {
        const auto [code, text] = Run(c.args);
        // The table has no names, so the last argument identifies the case in a failure message.
        EXPECT_EQ(code, c.code) << c.args.back() << ": " << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.args.back() << ": " << text;
    }
}

// The columns hold whatever the store holds: the value column widens to the longest value (here
// a VideoMode of 49 characters in quotes), and a control character prints as \xNN instead of
// breaking the line.
TEST_F(ParamsCommandTest, LongAndControlTextsKeepTheColumns) {
    // At 49 characters, 51 with its quotes, the mode is the longest value shown, so it sets the
    // value column to 53.
    const std::string mode(49, 'v');
    RegistryLayout layout;
    layout.instance("0004",
                    {Text("VideoMode", mode), Text("PortName", "CO\tM2"), Dword("Baudrate", 300)});
    ASSERT_EQ(testing_support::WriteLayout(layout, session_), ERROR_SUCCESS);
    // Values of 0004 that were never stored, such as TouchRange, still get a row with a default
    // origin.
    const auto [code, text] = Run({"params", "--user", ".DEFAULT", "4"});
    ASSERT_EQ(code, kExitOk) << text;
    // Name column 22 wide; value column 53: the 51 characters of the quoted mode and two blanks.
    for (const std::string& line : {
             "  VideoMode             \"" + mode + "\"  store\n",
             "  PortName              \"CO\\x09M2\"" + std::string(43, ' ') + "store\n",
             "  Baudrate              1200" + std::string(49, ' ') + "clamped\n",
             "  TouchRange            4" + std::string(52, ' ') + "default\n",
         }) {
        // Padding to the 53-wide value column: the escaped "CO\x09M2" is 10 characters with quotes
        // plus 43 blanks, 1200 is 4 plus 49, and TouchRange's 4 is 1 plus 52.
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
    // The raw tab must not appear anywhere, because it is written as the four characters \x09.
    EXPECT_EQ(text.find("CO\tM2"), std::string::npos) << text;
}

}  // namespace
}  // namespace qvx::regtool
