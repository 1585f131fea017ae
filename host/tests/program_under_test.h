// The real qvxhost program under test: started with its standard output on a pipe, read line
// by line with generous deadlines (only a hang reaches them), signalled and waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx::host::testing {

using Deadline = std::chrono::steady_clock::time_point;

// Long enough for a loaded machine running the sanitizers; only a hang reaches it.
inline constexpr std::chrono::seconds kGenerous{120};

Deadline In(std::chrono::milliseconds span);

class Program {
  public:
    // args[0] is the program's path; extra_env is added to this process's environment. Unless
    // extra_env names one, each program gets a QVX_RUNTIME_DIR of its own, so that hosts run in
    // parallel do not meet on one socket.
    explicit Program(std::vector<std::string> args, std::vector<std::string> extra_env = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The QVX_RUNTIME_DIR made up for it (empty when extra_env gave one).
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
    void Signal(int signal);
    // The next whole line; nothing at the end of the output or when the deadline passes.
    std::optional<std::string> ReadLine(Deadline deadline);
    // The exit status once the program has closed its output and ended; nothing when the
    // deadline passes first (the destructor then kills it).
    std::optional<int> Exit(Deadline deadline);

  private:
    bool Fill(Deadline deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
    bool closed_ = false;
    std::string pending_;
    std::filesystem::path runtime_dir_;
};

// Lines up to and including the first that starts with `last`, or all there were.
std::vector<std::string> ReadThrough(Program& program, const std::string& last, Deadline deadline);
bool Has(const std::vector<std::string>& lines, const std::string& line);

}  // namespace qvx::host::testing
