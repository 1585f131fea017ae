// qvxhost's program up to its run: each command line that does not get as far as running the PC
// ends with the exit status that says why and one message on standard error. The machine is
// made and booted in this process on the real clock; every case here stops before the touch
// script would start, so nothing waits on the clock.
#include "host/host_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::host {
namespace {

// What one HostMain call wrote and returned.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, got);
    return text;
}

Outcome RunHost(const std::vector<std::string>& args) {
    sigset_t signals;
    sigemptyset(&signals);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome outcome;
    outcome.status = HostMain(args, signals, out, err);
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A fresh folder for the case; "{dir}" in a case's arguments and message stands for it.
class HostMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Short: messages shorten a long path.
        static int made = 0;
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("qvxhost_main_" + std::to_string(getpid()) + "_" + std::to_string(++made));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Fill(std::string text) const {
        for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, dir_.string());
        return text;
    }

    std::filesystem::path dir_;
};

struct EndCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // standard error's first line
};

const std::string kNoScript = "sim:KR3,script={dir}/missing.touch";

const EndCase kEnds[] = {
    {"UnknownOption", {"--bogus"}, kExitUsage, "qvxhost: unknown option --bogus"},
    {"StrayArgument", {"extra"}, kExitUsage, "qvxhost: unexpected argument extra"},
    {"ComZero",
     {"--com0", "sim:KR3"},
     kExitUsage,
     "qvxhost: --com0: COM ports are numbered 1 to 256"},
    {"StateFolderOthersCanWrite",
     {"--state-dir", "{dir}/open", "--output", "print"},
     kExitStartFailed,
     "qvxhost: the state folder {dir}/open can be written by other users (mode 0777), who could "
     "read or replace the store; use a folder only you can write (chmod go-w), or a sticky folder "
     "that is yours"},
    {"ScriptThatDoesNotLoad",
     {"--state-dir", "{dir}/state", "--output", "print", "--com1", kNoScript},
     kExitStartFailed,
     "qvxhost: COM1: {dir}/missing.touch: cannot be read"},
};

TEST_F(HostMainTest, EachLineThatDoesNotRunEndsWithItsStatusAndMessage) {
    std::filesystem::create_directory(dir_ / "open");
    ASSERT_EQ(::chmod((dir_ / "open").c_str(), 0777), 0);
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(Fill(arg));
        const Outcome outcome = RunHost(args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(FirstLine(outcome.err), Fill(c.message));
    }
}

TEST_F(HostMainTest, HelpGoesToStandardOutput) {
    const Outcome outcome = RunHost({"--help"});
    EXPECT_EQ(outcome.status, kExitOk);
    EXPECT_TRUE(outcome.out.starts_with("usage: qvxhost ")) << outcome.out;
    EXPECT_EQ(outcome.err, "");
}

// QVX_STATE_DIR=state, a folder named without any slash, is made in the working folder and the
// store opens there: the run gets as far as the machine's boot, which the missing script stops.
TEST_F(HostMainTest, AOnePartRelativeStateFolderIsMadeInTheWorkingFolder) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const char* old_state = std::getenv("QVX_STATE_DIR");
    const std::string kept = old_state != nullptr ? old_state : "";
    ::setenv("QVX_STATE_DIR", "state", 1);
    const Outcome outcome = RunHost({"--output", "print", "--com1", Fill(kNoScript)});
    if (old_state != nullptr) {
        ::setenv("QVX_STATE_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("QVX_STATE_DIR");
    }
    std::filesystem::current_path(was);
    EXPECT_EQ(outcome.status, kExitStartFailed);
    EXPECT_EQ(FirstLine(outcome.err), Fill("qvxhost: COM1: {dir}/missing.touch: cannot be read"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "state" / "store.db"));
}

}  // namespace
}  // namespace qvx::host
