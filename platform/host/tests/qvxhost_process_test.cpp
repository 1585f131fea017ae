// The real program: qvxhost on its default machine, read through a pipe as a user's terminal or
// a script reads it, says what it booted, prints the demo's touches, runs until SIGTERM and then
// stops cleanly. The only waits are for output, each bounded by a generous deadline so that a
// broken build fails instead of hanging; no duration is asserted.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Long enough for a loaded machine running the sanitizers; only a hang reaches it.
constexpr std::chrono::seconds kGenerous{120};

Deadline In(std::chrono::seconds span) {
    return std::chrono::steady_clock::now() + span;
}

// The program with its standard output on a pipe.
class Program {
  public:
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0; }
    void Signal(int signal) { kill(pid_, signal); }

    // The next whole line; nothing at the end of the output or when the deadline passes.
    std::optional<std::string> ReadLine(Deadline deadline) {
        while (true) {
            const std::size_t newline = pending_.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return line;
            }
            if (!Fill(deadline)) return std::nullopt;
        }
    }
    // The exit status once the program has closed its output and ended; nothing when the
    // deadline passes first (the destructor then kills it).
    std::optional<int> Exit(Deadline deadline) {
        while (!closed_) {
            if (!Fill(deadline) && !closed_) return std::nullopt;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }

  private:
    bool Fill(Deadline deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd poll_fd{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
    bool closed_ = false;
    std::string pending_;
};

// Lines up to and including the first that starts with `last`, or all there were.
std::vector<std::string> ReadThrough(Program& program, const std::string& last, Deadline deadline) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = program.ReadLine(deadline)) {
        lines.push_back(*line);
        if (line->starts_with(last)) break;
    }
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(QvxhostProcess, BootsTheDefaultMachineAndStopsCleanlyOnSigterm) {
    const std::filesystem::path state =
        std::filesystem::path(::testing::TempDir()) / ("qvxhost_state_" + std::to_string(getpid()));
    std::filesystem::remove_all(state);
    Program host({QVX_HOST_PROGRAM, "--output", "print", "--state-dir", state.string()});
    ASSERT_TRUE(host.started());

    const std::vector<std::string> start =
        ReadThrough(host, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
    ASSERT_FALSE(start.empty());
    ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
    EXPECT_TRUE(Has(start, "qvxhost: flavour win2000 (kernel \"win2000\", WDM 1.10)"));
    EXPECT_TRUE(Has(start, "qvxhost: store " + (state / "store.db").string()));
    EXPECT_TRUE(Has(start,
                    "qvxhost: COM1: simulated KR3, N81 at 9600 baud, playing the built-in "
                    "demo script"));
    EXPECT_TRUE(Has(start, "qvxhost: pointer: printed only (--output print)"));

    // The demo script's first touch comes out as a pointer line.
    const std::vector<std::string> touch = ReadThrough(host, "pointer at ", In(kGenerous));
    ASSERT_FALSE(touch.empty());
    EXPECT_TRUE(touch.back().starts_with("pointer at ")) << touch.back();

    host.Signal(SIGTERM);
    const std::vector<std::string> stop = ReadThrough(host, "qvxhost: stopped", In(kGenerous));
    EXPECT_TRUE(Has(stop, "qvxhost: stopping on SIGTERM"));
    ASSERT_FALSE(stop.empty());
    EXPECT_EQ(stop.back(), "qvxhost: stopped");
    const std::optional<int> status = host.Exit(In(kGenerous));
    ASSERT_TRUE(status.has_value()) << "qvxhost did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    std::filesystem::remove_all(state);
}

}  // namespace
