// Starting and stopping Xvfb. The server picks a free display number and writes it to a pipe
// once it accepts clients (-displayfd), so no number is guessed and no socket is polled for.
#include "testing/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

extern char** environ;

namespace qvx::backends::testing {
namespace {

constexpr int kGuardMs = 30000;

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Reads the display number line from the pipe, waiting at most the guard.
std::string ReadDisplayNumber(int fd) {
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kGuardMs) <= 0) return {};
        char c = 0;
        if (::read(fd, &c, 1) != 1) return {};
        if (c == '\n') return text;
        text += c;
    }
}

}  // namespace

bool XvfbServer::Installed() {
    return !FindOnPath("Xvfb").empty();
}

std::unique_ptr<XvfbServer> XvfbServer::Start(std::string& why_not) {
    const std::string program = FindOnPath("Xvfb");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why_not = "no pipe";
        return nullptr;
    }
    const int child_fd = fds[1] == 9 ? 10 : 9;  // dup2 onto another number clears close-on-exec
    const std::string fd_text = std::to_string(child_fd);
    std::vector<std::string> args = {program,       "-displayfd", fd_text, "-screen", "0",
                                     "1024x768x24", "-nolisten",  "tcp",   "-noreset"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        why_not = "Xvfb did not start";
        return nullptr;
    }
    const std::string number = ReadDisplayNumber(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        why_not = "Xvfb did not report a display";
        return nullptr;
    }
    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace qvx::backends::testing
