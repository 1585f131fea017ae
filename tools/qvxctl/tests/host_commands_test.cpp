// qvxctl's commands on a running qvxhost: the real host program (COM1 a simulated KR3 that
// touches once, 3 s after its start, then stays silent), and the commands run as the tool runs
// them, through the host's socket. Every wait is for a line of the host's output; no duration
// is asserted.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/tests/program_under_test.h"
#include "platform/registry/access_token.h"
#include "platform/registry/tests/registry_test_support.h"
#include "platform/win32/host_connection.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

using host::testing::In;
using host::testing::kGenerous;
using host::testing::Program;
using host::testing::ReadThrough;

constexpr std::uint32_t kGenericReadWrite = 0xC0000000;
constexpr std::uint32_t kShareReadWrite = 3;

struct CtlRun {
    int code = -1;
    std::string out;
    std::string err;
};

class HostCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path state = root_.Path() / "state";
        const std::filesystem::path script = root_.Path() / "once.touch";
        std::ofstream(script) << "wait 3000\nfinger\ndown 512 1536\nhold 100\nup\nwait 86400000\n";
        host_ = std::make_unique<Program>(std::vector<std::string>{
            QVX_HOST_PROGRAM, "--output", "print", "--state-dir", state.string(), "--com1",
            "sim:KR3,script=" + script.string()});
        ASSERT_TRUE(host_->started());
        const std::vector<std::string> start =
            ReadThrough(*host_, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
        env_.Set("QVX_RUNTIME_DIR", host_->runtime_dir().c_str());
    }

    CtlRun Ctl(std::vector<std::string> args, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream out, err;
        CtlRun run;
        run.code = CtlMain(args, in, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // Waits until the touch's release has passed the driver: the port is open then, and the
    // touch counted.
    void WaitForTheTouch() {
        std::optional<std::string> line;
        while ((line = host_->ReadLine(In(kGenerous))) &&
               line->find(" left=up") == std::string::npos) {
        }
        ASSERT_TRUE(line.has_value()) << "no touch came through";
    }

    // "pid P, uid U (S-1-5-...)" of this test process.
    static std::string ThisProcess() {
        return "pid " + std::to_string(getpid()) + ", uid " + std::to_string(getuid()) + " (" +
               reg::TokenForUnixUser(getuid()).User().ToString() + ")";
    }

    reg::testing::TempDir root_;
    reg::testing::ScopedEnvironment env_;
    std::unique_ptr<Program> host_;
};

TEST_F(HostCommandsTest, DevicesShowsWhichClientHoldsTheTouchscreen) {
    std::shared_ptr<win::DeviceGateway> holder;
    std::string message;
    ASSERT_EQ(win::ConnectToHostAt(host_->runtime_dir() / win::kHostSocketName, &holder, &message),
              ERROR_SUCCESS)
        << message;
    std::uint64_t device = 0;
    ASSERT_EQ(holder->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device),
              STATUS_SUCCESS);
    const CtlRun run = Ctl({"devices"});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    // The machine of one touchscreen on COM1: its physical device, the beep, the mouse class
    // and QvxTch's pointer port, and the serial port; no interfaces; this process's two
    // connections, the holder's first.
    EXPECT_EQ(run.out,
              "devices:\n"
              "  \\Device\\00000001\n"
              "  \\Device\\Beep\n"
              "  \\Device\\PointerClass0\n"
              "  \\Device\\PointerPort0\n"
              "  \\Device\\Serial0\n"
              "user names:\n"
              "  \\\\.\\COM1 -> \\Device\\Serial0\n"
              "  \\\\.\\QvxTch0\n"
              "enabled device interfaces:\n"
              "  none\n"
              "client processes:\n"
              "  " +
                  ThisProcess() +
                  ": \\\\.\\QvxTch0\n"
                  "  " +
                  ThisProcess() + ": nothing open\n");
}

TEST_F(HostCommandsTest, IoctlPrintsTheResultTheBytesReturnedAndTheOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const std::string version = "05 00 32 00 01 00 02 00\n";
    const std::vector<Case> cases = {
        {"version_by_name",
         {"ioctl", "QvxTch0", "IOCTL_QVX_GET_VERSION", "--out", "8"},
         kExitOk,
         "\\\\.\\QvxTch0 IOCTL_QVX_GET_VERSION (0x001A20C4): ERROR_SUCCESS, 8 bytes returned\n" +
             version},
        {"version_by_number_and_user_name",
         {"ioctl", "\\\\.\\QvxTch0", "0x1a20c4", "--out=8"},
         kExitOk,
         "\\\\.\\QvxTch0 IOCTL_QVX_GET_VERSION (0x001A20C4): ERROR_SUCCESS, 8 bytes returned\n" +
             version},
        // The version's buffer must be exactly 8 bytes; the default 256 is refused.
        {"version_default_size",
         {"ioctl", "QvxTch0", "IOCTL_QVX_GET_VERSION"},
         kExitFailed,
         "\\\\.\\QvxTch0 IOCTL_QVX_GET_VERSION (0x001A20C4): ERROR_INVALID_USER_BUFFER, 0 bytes "
         "returned\n"},
        {"session_request_without_a_session",
         {"ioctl", "QvxTch0", "IOCTL_QVX_IS_OWNER", "--out", "0"},
         kExitFailed,
         "\\\\.\\QvxTch0 IOCTL_QVX_IS_OWNER (0x001A2098): 0xFFFF0002 (not the session's owner, "
         "or no session open), 0 bytes returned\n"},
        // No session is open: the owner name is zeros, sixteen bytes a line.
        {"owner_name",
         {"ioctl", "QvxTch0", "IOCTL_QVX_GET_OWNER_NAME", "--out", "128"},
         kExitOk,
         "\\\\.\\QvxTch0 IOCTL_QVX_GET_OWNER_NAME (0x001A20E0): ERROR_SUCCESS, 128 bytes "
         "returned\n" +
             [] {
                 std::string lines;
                 for (int i = 0; i < 8; ++i)
                     lines += "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
                 return lines;
             }()},
        // A session's opening takes no input or exactly 132 bytes: two reach the driver.
        {"input_bytes",
         {"ioctl", "QvxTch0", "1A205C", "00:01", "--out", "0"},
         kExitFailed,
         "\\\\.\\QvxTch0 IOCTL_QVX_OPEN_SESSION (0x001A205C): ERROR_INVALID_USER_BUFFER, 0 bytes "
         "returned\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CtlRun run = Ctl(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(HostCommandsTest, PointerOffThenOnShowsInTheStatus) {
    WaitForTheTouch();
    ASSERT_FALSE(HasFatalFailure());
    // The one finger touch counts as kind 1.
    const auto status = [](const char* pointer) {
        return std::string("\\\\.\\QvxTch0\n  touching:             no\n  pointer output:       ") +
               pointer + "\n  touch-downs (kind 1): 1\n  touch-downs (kind 0): 0\n";
    };
    EXPECT_EQ(Ctl({"status", "0"}).out, status("on"));
    const CtlRun off = Ctl({"pointer", "0", "off"});
    EXPECT_EQ(off.code, kExitOk) << off.err;
    EXPECT_EQ(off.out, "\\\\.\\QvxTch0: pointer output off\n");
    EXPECT_EQ(Ctl({"status", "0"}).out, status("off"));
    EXPECT_EQ(Ctl({"pointer", "0", "on"}).out, "\\\\.\\QvxTch0: pointer output on\n");
    const CtlRun on = Ctl({"status", "0"});
    EXPECT_EQ(on.code, kExitOk) << on.err;
    EXPECT_EQ(on.out, status("on"));
}

TEST_F(HostCommandsTest, ATouchscreenTheHostLacksIsRefusedByName) {
    const CtlRun run = Ctl({"status", "5"});
    EXPECT_EQ(run.code, kExitFailed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qvxctl: cannot open \\\\.\\QvxTch5 (ERROR_FILE_NOT_FOUND)\n");
}

TEST_F(HostCommandsTest, ReloadSucceedsOnTheTouchscreen) {
    const CtlRun run = Ctl({"reload", "0"});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(run.out, "\\\\.\\QvxTch0: settings reloaded (this user's included)\n");
}

// Commands piped in, one a line: each reply, and the lines that follow a reply (a parameter
// block's hex between its letter and the final "0"); the session is closed at the end.
TEST_F(HostCommandsTest, TerminalSendsPipedCommandsAndPrintsTheControllersReplies) {
    WaitForTheTouch();
    ASSERT_FALSE(HasFatalFailure());
    const CtlRun run = Ctl({"terminal", "0"}, "Z\r\n\nGP1\nXX\nquit\nZ\n");
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(run.out,
              "session open on \\\\.\\QvxTch0; a command a line, \"quit\" or end of input ends "
              "it\n"
              "0\n"
              "A\n"
              "04000BFF04000BFF0000000F00000A0000000000000000000000\n"
              "0\n"
              "1\n"
              "session closed\n");
    EXPECT_EQ(run.err, "");
    // The session ended: another program opens one.
    EXPECT_EQ(Ctl({"ioctl", "QvxTch0", "IOCTL_QVX_OPEN_SESSION", "--out", "0"}).code, kExitOk);
}

// The program itself, its commands piped into its standard input: what it prints and its exit
// status.
CtlRun RunProgram(const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2], err[2];
    CtlRun run;
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv_text = {QVX_CTL_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QVX_CTL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0) {
        [[maybe_unused]] const ssize_t written = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    // Both outputs until the program closes them; only a hang reaches the deadline.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open = 2;
    const int waited =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kGenerous).count());
    while (spawned == 0 && open > 0 && ::poll(fds, 2, waited) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    return run;
}

TEST_F(HostCommandsTest, TheProgramTakesTerminalCommandsFromAPipe) {
    WaitForTheTouch();
    ASSERT_FALSE(HasFatalFailure());
    const CtlRun run = RunProgram({"terminal", "0"}, "NM\n");
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(run.out,
              "session open on \\\\.\\QvxTch0; a command a line, \"quit\" or end of input ends "
              "it\n"
              "KR3\n"
              "session closed\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(HostCommandsTest, TheProgramWithoutAHostExitsOneSayingSo) {
    const std::filesystem::path nowhere = root_.Path() / "no-host";
    env_.Set("QVX_RUNTIME_DIR", nowhere.c_str());
    const CtlRun run = RunProgram({"status", "0"}, "");
    EXPECT_EQ(run.code, kExitFailed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qvxctl: no qvxhost is running (no socket at " +
                           (nowhere / "qvxhost.sock").string() + ")\n");
}

TEST_F(HostCommandsTest, WmiListsThePortInformationBlock) {
    const CtlRun run = Ctl({"wmi"});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    // The driver's block: connector 0, its input queue's 100 records, no errors, two buttons.
    EXPECT_EQ(run.out,
              "{4731F89C-71CB-11D1-A52C-00A0C9062910} (mouse port information)\n"
              "  instance \\Device\\00000001: 20 bytes: 00 00 00 00 64 00 00 00 00 00 00 00 02 00 "
              "00 00 00 00 00 00\n"
              "    connector type 0, data queue size 100, errors 0, buttons 2, hardware type 0\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace qvx::ctl
