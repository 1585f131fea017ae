// The real qvxhost program under test.
#include "host/tests/program_under_test.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

extern char** environ;

namespace qvx::host::testing {

Deadline In(std::chrono::milliseconds span) {
    return std::chrono::steady_clock::now() + span;
}

Program::Program(std::vector<std::string> args, std::vector<std::string> extra_env) {
    const bool has_runtime_dir =
        std::any_of(extra_env.begin(), extra_env.end(),
                    [](const std::string& entry) { return entry.starts_with("QVX_RUNTIME_DIR="); });
    if (!has_runtime_dir) {
        static std::atomic<int> count{0};
        runtime_dir_ = std::filesystem::temp_directory_path() /
                       ("qvx_run_" + std::to_string(getpid()) + "_" + std::to_string(++count));
        std::filesystem::remove_all(runtime_dir_);
        extra_env.push_back("QVX_RUNTIME_DIR=" + runtime_dir_.string());
    }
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
    std::vector<char*> envp;
    for (std::string& entry : extra_env)
        envp.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; ++entry)
        envp.push_back(*entry);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
}

Program::~Program() {
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }
}

void Program::Signal(int signal) {
    kill(pid_, signal);
}

std::optional<std::string> Program::ReadLine(Deadline deadline) {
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

std::optional<int> Program::Exit(Deadline deadline) {
    while (!closed_) {
        if (!Fill(deadline) && !closed_) return std::nullopt;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
}

bool Program::Fill(Deadline deadline) {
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

}  // namespace qvx::host::testing
