// qvxctl as the program runs it: the store of --state-dir (else QVX_STATE_DIR), which it only
// reads: a folder without a store, or a malformed command line, gets exactly one message and a
// failing exit code, and no store is made there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/event_log.h"
#include "platform/registry/tests/registry_test_support.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

using reg::testing::ScopedEnvironment;
using reg::testing::TempDir;

// "{DIR}" in an argument or message stands for the test's state folder.
std::string Expand(std::string text, const std::string& dir) {
    for (std::size_t at = text.find("{DIR}"); at != std::string::npos; at = text.find("{DIR}")) {
        text.replace(at, 5, dir);
    }
    return text;
}

struct MainCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;  // exactly what the user is told on standard error
};

void PrintTo(const MainCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kUsage =
    "usage: qvxctl [--state-dir DIR] COMMAND [ARGUMENTS]\n"
    "  eventlog [--source NAME] [--last N]  the store's event log, oldest first\n"
    "  services                             the store's services, their start types and states\n"
    "  devices                              the host's devices, device interfaces and who holds "
    "what\n"
    "  ioctl NAME CODE [HEX] [--out N]      sends a control code to a device of the host\n"
    "  status N                             the status of touchscreen N (\\\\.\\QvxTchN)\n"
    "  pointer N on|off                     switches touchscreen N's pointer output\n"
    "  reload N                             touchscreen N re-reads its settings, this user's "
    "included\n"
    "  terminal N                           a command session with touchscreen N's controller\n"
    "  wmi                                  the WMI data blocks of the host's drivers\n"
    "  display list | set LAYOUT            the host's monitors, or a new layout for them (as "
    "--displays)\n"
    "  windows                              the machine's top-level windows, top first\n"
    "  window send|post HWND MSG [W [L]]    a message to a window (send: --timeout MS, else "
    "5000)\n"
    "The store is in DIR, else $QVX_STATE_DIR, else $XDG_STATE_HOME/qvx, else\n"
    "~/.local/state/qvx; qvxctl only reads it and never makes one. The other commands\n"
    "ask the running qvxhost at $QVX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qvx, else\n"
    "/tmp/qvx-UID. NAME: a device, QvxTch0 or \\\\.\\COM1; CODE: hex or a name such as\n"
    "IOCTL_QVX_GET_STATUS; HEX: the input bytes; N after --out: the output's size\n"
    "(default 256).\n";

std::vector<MainCase> MainCases() {
    const std::string no_store = "qvxctl: no configuration store in {DIR}\n";
    return {
        {"eventlog", {"--state-dir", "{DIR}", "eventlog"}, kExitFailed, no_store},
        {"eventlog_chosen",
         {"--state-dir={DIR}", "eventlog", "--last", "3"},
         kExitFailed,
         no_store},
        {"eventlog_of_the_environment_folder",
         {"eventlog", "--source", "QvxTch"},
         kExitFailed,
         no_store},
        {"last_zero",
         {"--state-dir", "{DIR}", "eventlog", "--last", "0"},
         kExitUsage,
         "qvxctl: --last takes a number of records from 1, not \"0\"\n"
         "usage: qvxctl eventlog [--source NAME] [--last N]\n"},
        {"source_without_a_name",
         {"--state-dir", "{DIR}", "eventlog", "--source"},
         kExitUsage,
         "qvxctl: --source needs a value\nusage: qvxctl eventlog [--source NAME] [--last N]\n"},
        {"stray_argument",
         {"--state-dir", "{DIR}", "eventlog", "QvxTch"},
         kExitUsage,
         "qvxctl: unknown argument \"QvxTch\"\nusage: qvxctl eventlog [--source NAME] [--last "
         "N]\n"},
        {"services", {"--state-dir", "{DIR}", "services"}, kExitFailed, no_store},
        {"services_with_an_argument",
         {"--state-dir", "{DIR}", "services", "QvxTch"},
         kExitUsage,
         "qvxctl: unknown argument \"QvxTch\"\nusage: qvxctl services\n"},
        {"unknown_command",
         {"--state-dir", "{DIR}", "events"},
         kExitUsage,
         "qvxctl: unknown command \"events\"\n" + kUsage},
        {"no_command", {"--state-dir", "{DIR}"}, kExitUsage, kUsage},
        {"devices_with_an_argument",
         {"devices", "all"},
         kExitUsage,
         "qvxctl: unknown argument \"all\"\nusage: qvxctl devices\n"},
        {"ioctl_without_a_code",
         {"ioctl", "QvxTch0"},
         kExitUsage,
         "qvxctl: ioctl needs a device and a control code\n"
         "usage: qvxctl ioctl NAME CODE [HEX] [--out N]\n"},
        {"ioctl_unknown_code_name",
         {"ioctl", "QvxTch0", "IOCTL_QVX_FLY"},
         kExitUsage,
         "qvxctl: not a control code: \"IOCTL_QVX_FLY\"\n"
         "usage: qvxctl ioctl NAME CODE [HEX] [--out N]\n"},
        {"ioctl_odd_hex",
         {"ioctl", "QvxTch0", "1A20C4", "0a1"},
         kExitUsage,
         "qvxctl: not hex bytes: \"0a1\"\nusage: qvxctl ioctl NAME CODE [HEX] [--out N]\n"},
        {"ioctl_out_too_large",
         {"ioctl", "QvxTch0", "1A20C4", "--out", "65537"},
         kExitUsage,
         "qvxctl: --out takes a size of 0 to 65536 bytes, not \"65537\"\n"
         "usage: qvxctl ioctl NAME CODE [HEX] [--out N]\n"},
        {"status_of_no_number",
         {"status", "first"},
         kExitUsage,
         "qvxctl: not a touchscreen number (0 to 63): \"first\"\nusage: qvxctl status N\n"},
        {"status_beyond_63",
         {"status", "64"},
         kExitUsage,
         "qvxctl: not a touchscreen number (0 to 63): \"64\"\nusage: qvxctl status N\n"},
        {"pointer_neither_on_nor_off",
         {"pointer", "0", "1"},
         kExitUsage,
         "qvxctl: pointer takes on or off, not \"1\"\nusage: qvxctl pointer N on|off\n"},
        {"terminal_without_a_number",
         {"terminal"},
         kExitUsage,
         "qvxctl: a touchscreen number is needed\nusage: qvxctl terminal N\n"},
        {"state_dir_without_a_folder",
         {"--state-dir"},
         kExitUsage,
         "qvxctl: --state-dir needs a folder\n"},
        {"state_dir_empty",
         {"--state-dir=", "eventlog"},
         kExitUsage,
         "qvxctl: --state-dir needs a folder\n"},
    };
}

class CtlMainTest : public ::testing::TestWithParam<MainCase> {
  protected:
    TempDir root_;
    ScopedEnvironment env_;
};

// The state folder exists and is empty, as a mistyped --state-dir or a fresh
// QVX_STATE_DIR=$(mktemp -d) would be; QVX_STATE_DIR names it too.
TEST_P(CtlMainTest, TellsExactlyAndMakesNoStore) {
    const MainCase& c = GetParam();
    const std::string dir = root_.Path().string();
    env_.Set("QVX_STATE_DIR", dir.c_str());
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(Expand(arg, dir));
    std::ostringstream out, err;
    EXPECT_EQ(CtlMain(args, out, err), c.code);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), Expand(c.err, dir));
    EXPECT_TRUE(std::filesystem::is_empty(root_.Path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CtlMainTest, ::testing::ValuesIn(MainCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Every command of the host, with no host at QVX_RUNTIME_DIR: one message naming where the socket
// was looked for, and no output.
TEST(CtlNoHostTest, EveryHostCommandSaysNoHostIsRunning) {
    TempDir runtime;
    ScopedEnvironment env;
    env.Set("QVX_RUNTIME_DIR", runtime.Path().c_str());
    const std::vector<std::vector<std::string>> commands = {
        {"devices"},     {"ioctl", "QvxTch0", "IOCTL_QVX_GET_VERSION"},
        {"status", "0"}, {"pointer", "0", "off"},
        {"reload", "0"}, {"terminal", "0"},
        {"wmi"},         {"display", "list"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        std::istringstream in("Z\n");
        std::ostringstream out, err;
        EXPECT_EQ(CtlMain(args, in, out, err), kExitFailed);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "qvxctl: no qvxhost is running (no socket at " +
                                 (runtime.Path() / "qvxhost.sock").string() + ")\n");
    }
}

class CtlStateFolderTest : public ::testing::Test {
  protected:
    TempDir root_;
    ScopedEnvironment env_;
};

TEST_F(CtlStateFolderTest, AMissingFolderIsNotCreated) {
    const std::filesystem::path missing = root_.Path() / "typo" / "state";
    std::ostringstream out, err;
    EXPECT_EQ(
        CtlMain(std::vector<std::string>{"--state-dir", missing.string(), "eventlog"}, out, err),
        kExitFailed);
    EXPECT_EQ(err.str(), "qvxctl: no configuration store in " + missing.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "typo"));
}

// --state-dir reads the store there, whatever QVX_STATE_DIR says.
TEST_F(CtlStateFolderTest, StateDirReadsThatFoldersLog) {
    const std::filesystem::path chosen = root_.Path() / "chosen";
    const std::filesystem::path other = root_.Path() / "other";
    std::filesystem::create_directory(chosen, root_.Path());
    std::filesystem::permissions(chosen, std::filesystem::perms::owner_all);
    {
        std::unique_ptr<reg::Store> store = reg::testing::FileStore(chosen / "store.db");
        reg::EventRecord record;
        record.system_time = 125911584000000000;  // 2000-01-01 00:00:00 UTC
        record.source = "QvxTch";
        record.code = 0x40070010;
        record.message = "Touchscreen found";
        ASSERT_EQ(reg::AppendEvent(*store, record, nullptr), ERROR_SUCCESS);
    }
    env_.Set("QVX_STATE_DIR", other.c_str());
    std::ostringstream out, err;
    EXPECT_EQ(
        CtlMain(std::vector<std::string>{"--state-dir", chosen.string(), "eventlog"}, out, err),
        kExitOk)
        << err.str();
    EXPECT_EQ(out.str(), "2000-01-01 00:00:00.000  QvxTch  0x40070010  Touchscreen found\n");
    EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace qvx::ctl
