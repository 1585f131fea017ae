// Windows across programs with the real programs: qvxhost, and qvx-window-probe processes that
// find each other's windows and send to them through the host's broker. A probe prints each
// message its window gets and, asked to send, "sent result R error E". The only waits are for
// output, each bounded by a generous deadline so that a broken build fails instead of hanging.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/tests/program_under_test.h"

namespace qvx::host::testing {
namespace {

constexpr const char* kRunning = "qvxhost: running; SIGINT or SIGTERM stops it";

class WindowsAcrossPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(state_);
        ASSERT_TRUE(host_.started());
        const std::vector<std::string> start = ReadThrough(host_, kRunning, In(kGenerous));
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.back(), kRunning);
    }
    void TearDown() override {
        host_.Signal(SIGTERM);
        EXPECT_EQ(host_.Exit(In(kGenerous)), 0);
    }

    // A probe on this host; args after the program's path.
    std::unique_ptr<Program> Probe(std::vector<std::string> args) {
        args.insert(args.begin(), QVX_WINDOW_PROBE_PROGRAM);
        return std::make_unique<Program>(std::move(args), Env());
    }
    // Starts a probe and reads through its "ready HANDLE" line; the handle's text.
    std::string Ready(Program& probe) {
        const std::vector<std::string> lines = ReadThrough(probe, "ready ", In(kGenerous));
        if (lines.empty() || lines.back().rfind("ready ", 0) != 0) return "";
        return lines.back().substr(6);
    }
    // A probe that sends, and the line it prints about it.
    std::string SendLine(std::vector<std::string> args) {
        auto sender = Probe(std::move(args));
        const std::vector<std::string> lines = ReadThrough(*sender, "sent ", In(kGenerous));
        sender->Exit(In(kGenerous));
        return lines.empty() ? "" : lines.back();
    }
    std::vector<std::string> Env() const {
        return {"QVX_RUNTIME_DIR=" + host_.runtime_dir().string(),
                "QVX_STATE_DIR=" + state_.string()};
    }

    const std::filesystem::path state_ = std::filesystem::path(::testing::TempDir()) /
                                         ("windows_across_" + std::to_string(getpid()));
    // No touch script: nothing reads the host's pointer lines here.
    Program host_{{QVX_HOST_PROGRAM, "--output", "print", "--com1", "sim:KR3,script=none",
                   "--state-dir", state_.string()}};
};

TEST_F(WindowsAcrossPrograms, CloseSentFromAnotherProgramEndsTheProbe) {
    auto probe = Probe({"--title", "target"});
    ASSERT_NE(Ready(*probe), "");

    EXPECT_EQ(SendLine({"--title", "sender", "--send", "QvxWindowProbe:target", "0x0010"}),
              "sent result 0 error 0");
    // WM_CLOSE reached it, and DefWindowProc destroyed the window, which ended the program.
    const std::vector<std::string> lines = ReadThrough(*probe, "message 0x0002 ", In(kGenerous));
    EXPECT_TRUE(Has(lines, "message 0x0010 wparam 0 lparam 0"));
    EXPECT_EQ(probe->Exit(In(kGenerous)), 0);
    // Its window went from the host's list with it.
    auto late = Probe({"--title", "late", "--send", "QvxWindowProbe:target", "1125", "1"});
    const std::vector<std::string> late_lines = ReadThrough(*late, "not found", In(kGenerous));
    ASSERT_FALSE(late_lines.empty());
    EXPECT_EQ(late_lines.back(), "not found QvxWindowProbe:target");
    EXPECT_EQ(late->Exit(In(kGenerous)), 1 << 8);  // the wait status of exit status 1
}

TEST_F(WindowsAcrossPrograms, SentMessagesAreAnsweredAcrossPrograms) {
    auto probe = Probe({"--title", "target"});
    ASSERT_NE(Ready(*probe), "");
    // 1125 is answered with wParam + 1.
    EXPECT_EQ(SendLine({"--title", "sender", "--send", "QvxWindowProbe:target", "1125", "7"}),
              "sent result 8 error 0");
    // 1126 makes the target send 1125 with 41 back to the sender's own window while the sender
    // waits for its answer: the sender runs it meanwhile (42), and the target answers that.
    EXPECT_EQ(
        SendLine({"--title", "sender", "--send", "QvxWindowProbe:target", "1126", "self", "41"}),
        "sent result 42 error 0");
    const std::vector<std::string> lines = ReadThrough(*probe, "message 0x0466 ", In(kGenerous));
    EXPECT_TRUE(Has(lines, "message 0x0465 wparam 7 lparam 0"));
}

TEST_F(WindowsAcrossPrograms, SendToAProgramThatWasKilledFailsAtOnce) {
    auto probe = Probe({"--title", "doomed"});
    const std::string handle = Ready(*probe);
    ASSERT_NE(handle, "");
    probe->Signal(SIGKILL);
    probe->Exit(In(kGenerous));
    // A time-out longer than the test's own deadline: only a failure at once passes.
    EXPECT_EQ(SendLine({"--title", "sender", "--send", handle, "1125", "1", "--timeout", "600000"}),
              "sent result 0 error 1400");  // ERROR_INVALID_WINDOW_HANDLE
}

TEST_F(WindowsAcrossPrograms, SendToAProgramThatHangsTimesOut) {
    auto probe = Probe({"--title", "hung", "--hang"});
    ASSERT_NE(Ready(*probe), "");
    EXPECT_EQ(SendLine({"--title", "sender", "--send", "QvxWindowProbe:hung", "1125", "1",
                        "--timeout", "200"}),
              "sent result 0 error 1460");  // ERROR_TIMEOUT
    probe->Signal(SIGKILL);
}

TEST_F(WindowsAcrossPrograms, DisplayChangeReachesEveryWindow) {
    auto probe = Probe({"--title", "watcher"});
    ASSERT_NE(Ready(*probe), "");
    Program ctl({QVX_CTL_PROGRAM, "display", "set", "800x600:16"}, Env());
    EXPECT_EQ(ctl.Exit(In(kGenerous)), 0);
    // WM_DISPLAYCHANGE: 16 bits per pixel, lParam MAKELPARAM(800, 600) = 600 << 16 | 800.
    const std::vector<std::string> lines = ReadThrough(*probe, "message 0x007e ", In(kGenerous));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "message 0x007e wparam 16 lparam 39322400");
}

}  // namespace
}  // namespace qvx::host::testing
