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
    "usage:\n"
    "  qvxctl [--state-dir DIR] eventlog [--source NAME] [--last N]\n"
    "  qvxctl [--state-dir DIR] services\n"
    "The store is in DIR, else $QVX_STATE_DIR, else $XDG_STATE_HOME/qvx, else\n"
    "~/.local/state/qvx; qvxctl only reads it and never makes one.\n";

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
