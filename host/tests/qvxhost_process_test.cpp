// The real program: qvxhost on its default machine, read through a pipe as a user's terminal or
// a script reads it, says what it booted, prints the demo's touches, runs until SIGTERM and then
// stops cleanly. The only waits are for output, each bounded by a generous deadline so that a
// broken build fails instead of hanging; no duration is asserted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/tests/program_under_test.h"

namespace qvx::host::testing {
namespace {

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
    // The device's start is not the touchscreen's: the driver opens its port from a timer.
    EXPECT_TRUE(Has(start,
                    "qvxhost: the touchscreen device ROOT\\QVXTCH\\0000 started; QvxTch opens its "
                    "port in 2 s and logs a failure"));

    // The demo script's first touch comes out as a pointer line.
    const std::vector<std::string> touch = ReadThrough(host, "pointer at ", In(kGenerous));
    ASSERT_FALSE(touch.empty());
    EXPECT_EQ(touch.back().substr(touch.back().find(" left=")), " left=down (pressed)");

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
}  // namespace qvx::host::testing
