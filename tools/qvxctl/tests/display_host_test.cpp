// qvxctl display against the real qvxhost: the layout given by --displays listed, a new one set,
// and a program that subscribed to display changes hearing of it and seeing it in its metrics.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/tests/program_under_test.h"
#include "platform/registry/tests/registry_test_support.h"
#include "platform/win32/display.h"
#include "platform/win32/host_events.h"
#include "platform/win32/process.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

using host::testing::In;
using host::testing::kGenerous;
using host::testing::Program;
using host::testing::ReadThrough;

struct DisplayRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Starts the real host with the same two-monitor layout the command tests use. host_ is declared
// last, so it is destroyed first and stops before env_ and the temporary root go away.
class DisplayHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = std::make_unique<Program>(std::vector<std::string>{
            QVX_HOST_PROGRAM, "--output", "print", "--state-dir", (root_.Path() / "state").string(),
            "--displays", "1280x1024,1024x768-1024+0@75"});
        ASSERT_TRUE(host_->started());
        // Reads the host's output up to its running line. If the last line read is not that line,
        // the host stopped or timed out before it was ready.
        const std::vector<std::string> start =
            ReadThrough(*host_, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
        // Points the tool at the host's runtime folder so that CtlMain finds its socket. env_ is a
        // ScopedEnvironment.
        env_.Set("QVX_RUNTIME_DIR", host_->runtime_dir().c_str());
    }

    // Runs the whole tool entry point with empty input, as the command line would.
    DisplayRun Ctl(std::vector<std::string> args) {
        std::istringstream in;
        std::ostringstream out, err;
        DisplayRun run;
        run.code = CtlMain(args, in, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    reg::testing::TempDir root_;
    reg::testing::ScopedEnvironment env_;
    std::unique_ptr<Program> host_;
};

// What a subscribed program heard.
struct Heard {
    // The callback and the test thread share these fields. The test waits on changed until records
    // is no longer empty.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> records;  // guarded by mutex
};

TEST_F(DisplayHostTest, ASetLayoutIsListedAndHeardByASubscriber) {
    DisplayRun run = Ctl({"display", "list"});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    // Display2 shows 32 bits here, not 16, because the host's --displays text gave it no ":16".
    EXPECT_EQ(run.out,
              "\\\\.\\Display1  1280x1024 at 0,0  60 Hz  32 bits  work area 0,0 1280x996  primary\n"
              "\\\\.\\Display2  1024x768 at -1024,0  75 Hz  32 bits  work area -1024,0 1024x768\n"
              "virtual screen  2304x1024 at -1024,0\n"
              "double-click  500 ms within 4x4\n");

    // A program of the host: it sees the layout and subscribes to its changes.
    const std::unique_ptr<reg::Store> store = reg::testing::MemoryStore();
    // A program of the host, with an in-memory store. The metric reads below are made inside its
    // ProcessScope.
    RealClock clock;
    win::ProcessOptions options;
    options.name = "watcher";
    options.store = store.get();
    options.clock = &clock;
    win::Process watcher(std::move(options));
    win::ProcessScope scope(watcher);
    // The metrics match the listing: the virtual screen starts at -1024, and there are two
    // monitors.
    EXPECT_EQ(win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), -1024);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CMONITORS), 2);
    Heard heard;
    // Only display-change events keep their bytes, but any event wakes the waiting test.
    ASSERT_EQ(win::SubscribeHostEvents(win::host_link::kEventDisplayChange,
                                       [&](const win::HostEvent& event) {
                                           std::lock_guard held(heard.mutex);
                                           if (event.kind == win::host_link::kEventDisplayChange)
                                               heard.records.push_back(event.bytes);
                                           heard.changed.notify_all();
                                           return STATUS_SUCCESS;
                                       }),
              ERROR_SUCCESS);

    // 1920 + 1280 gives a virtual screen 3200 wide starting at 0,0. The second monitor takes the
    // defaults, 60 Hz and 32 bits, and the double-click stays at 500 ms.
    run = Ctl({"display", "set", "1920x1080@50:16,1280x1024+1920+0"});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out,
        "\\\\.\\Display1  1920x1080 at 0,0  50 Hz  16 bits  work area 0,0 1920x1052  primary\n"
        "\\\\.\\Display2  1280x1024 at 1920,0  60 Hz  32 bits  work area 1920,0 1280x1024\n"
        "virtual screen  3200x1080 at 0,0\n"
        "double-click  500 ms within 4x4\n");

    win::DisplayLayout expected;
    std::string error;
    // The subscriber must receive exactly the encoding of the layout that was set, as parsed from
    // the same text.
    ASSERT_TRUE(win::ParseDisplayLayout("1920x1080@50:16,1280x1024+1920+0", &expected, &error));
    {
        std::unique_lock held(heard.mutex);
        // Only a hang reaches this guard.
        ASSERT_TRUE(
            heard.changed.wait_for(held, kGenerous, [&] { return !heard.records.empty(); }));
        // Exactly one change is heard for one set.
        ASSERT_EQ(heard.records.size(), 1u);
        EXPECT_EQ(heard.records[0], win::EncodeDisplayLayout(expected));
    }
    EXPECT_EQ(win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), 0);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), 3200);
    // 0 because the new monitors differ in depth: 16 bits against 32.
    EXPECT_EQ(win::GetSystemMetrics(win::SM_SAMEDISPLAYFORMAT), 0);
    // Clears the subscription before heard, which the callback holds by reference, goes out of
    // scope.
    win::SubscribeHostEvents(0, nullptr);
}

}  // namespace
}  // namespace qvx::ctl
