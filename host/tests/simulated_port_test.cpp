// The script a simulated port plays: the built-in demo is the source tree's demo script, taken
// into the program when it was built; a port may play none; a script file that is missing,
// malformed or a folder is refused with a message naming the port and the file. On a whole
// machine the demo waits for the driver's start-up, so its first round plays as every other.
#include "host/simulated_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "host/default_touch_script.h"
#include "host/machine.h"
#include "platform/backends/pointer_sink.h"
#include "platform/backends/recording_beep_sink.h"
#include "platform/registry/event_log.h"
#include "platform/registry/store.h"

namespace qvx::host {
namespace {

ComPortChoice Port(ScriptSource script, std::string path = {}) {
    ComPortChoice choice = DefaultComPorts().front();
    choice.com_number = 3;
    choice.script = script;
    choice.script_path = std::move(path);
    return choice;
}

TEST(PortScript, TheBuiltInDemoIsTheSourceTreesDemoScript) {
    std::ifstream file(std::string(QVX_SIM_SCRIPTS_DIR) + "/demo.touch");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(DefaultTouchScriptText(), text);
}

TEST(PortScript, NoneIsNoScript) {
    std::optional<sim::TouchScript> script = sim::TouchScript{};
    std::string error;
    EXPECT_TRUE(LoadPortScript(Port(ScriptSource::kNone), &script, &error));
    EXPECT_FALSE(script.has_value());
}

TEST(PortScript, AFileThatDoesNotParseIsRefusedNamingPortAndFile) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "qvx_host_bad.touch";
    std::ofstream(path) << "rate 50\nleap 3 4\n";
    std::optional<sim::TouchScript> script;
    std::string error;
    EXPECT_FALSE(LoadPortScript(Port(ScriptSource::kFile, path.string()), &script, &error));
    EXPECT_TRUE(error.starts_with("COM3: " + path.string() + ": line 2")) << error;
    std::filesystem::remove(path);
}

TEST(PortScript, AMissingFileIsRefusedNamingPortAndFile) {
    std::optional<sim::TouchScript> script;
    std::string error;
    EXPECT_FALSE(
        LoadPortScript(Port(ScriptSource::kFile, "/nonexistent/a.touch"), &script, &error));
    EXPECT_EQ(error, "COM3: /nonexistent/a.touch: cannot be read");
}

TEST(PortScript, AFolderIsRefusedNamingPortAndFolder) {
    const std::string folder = ::testing::TempDir();
    std::optional<sim::TouchScript> script;
    std::string error;
    EXPECT_FALSE(LoadPortScript(Port(ScriptSource::kFile, folder), &script, &error));
    EXPECT_EQ(error, "COM3: " + folder + ": is a folder, not a touch script file");
}

using namespace std::chrono_literals;

struct TimedRecord {
    std::chrono::nanoseconds at;
    backends::PointerRecord record;
    friend bool operator==(const TimedRecord&, const TimedRecord&) = default;
};

void PrintTo(const TimedRecord& r, std::ostream* os) {
    *os << std::chrono::duration_cast<std::chrono::milliseconds>(r.at).count()
        << " ms: x=" << r.record.x << " y=" << r.record.y << " buttons=" << r.record.button_flags;
}

// Every pointer record with the clock time it came at.
class TimedPointerSink final : public backends::PointerSink {
  public:
    explicit TimedPointerSink(Clock& clock) : clock_(clock) {}
    std::string name() const override { return "timed recorder"; }
    void deliver(const backends::PointerRecord& record) override {
        const std::chrono::nanoseconds at = clock_.now();
        std::lock_guard held(mutex_);
        records_.push_back({at, record});
    }
    std::vector<TimedRecord> records() const {
        std::lock_guard held(mutex_);
        return records_;
    }

  private:
    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<TimedRecord> records_;  // guarded by mutex_
};

// The records of [from, from + length), moved back to start at zero.
std::vector<TimedRecord> Window(const std::vector<TimedRecord>& records,
                                std::chrono::nanoseconds from, std::chrono::nanoseconds length) {
    std::vector<TimedRecord> window;
    for (const TimedRecord& r : records) {
        if (r.at >= from && r.at < from + length) window.push_back({r.at - from, r.record});
    }
    return window;
}

// One round of the demo script: wait 1000, tap 100, wait 700, drag 1500, wait 700, pen stroke
// 800, wait 700, long press 2000.
constexpr std::chrono::milliseconds kDemoRound{7500};

TEST(SimulatedPortOnAMachine, TheDemosFirstRoundPlaysAsItsSecondAndNothingIsLogged) {
    VirtualClock clock;
    std::unique_ptr<reg::Store> store;
    ASSERT_EQ(reg::Store::OpenInMemory(&store), ERROR_SUCCESS);
    TimedPointerSink pointer(clock);
    backends::RecordingBeepSink beep(clock);
    Machine machine(clock, *store, {Flavour::kWin2000, DefaultComPorts()}, pointer, beep);
    std::string error;
    ASSERT_TRUE(machine.Boot(&error)) << error;
    clock.run_for(kDemoRound * 3);
    const std::vector<TimedRecord> records = pointer.records();
    machine.Shutdown();

    ASSERT_FALSE(records.empty());
    // The first record is the first round's tap: the driver's first start attempt at 2000 ms
    // opens the port, probes the controller and initialises it; its last command reaches the
    // controller at 2070 ms. After 2000 ms of quiet the script starts and waits 1000 ms; the
    // tap's report then takes five characters of 10 bits at 9600 baud on the line (5.208332
    // ms) before the press comes.
    const std::chrono::nanoseconds start = records.front().at;
    EXPECT_EQ(start, 2070ms + 2000ms + 1000ms + 5208332ns);
    EXPECT_EQ(records.front().record.button_flags, backends::kLeftButtonDown);
    const std::vector<TimedRecord> first = Window(records, start, kDemoRound);
    EXPECT_EQ(first, Window(records, start + kDemoRound, kDemoRound));
    // The round's presses and releases, at desktop units of the script's raw points (X * 65535
    // / 2047, Y upwards: (2047 - Y) * 65535 / 2047, rounded): the tap at 512,1536, the drag from
    // 300,300 to 1700,1700, the pen stroke from 1024,400 to 1600,400 and the long press at
    // 1024,1024. Each press comes with its step's first report (0, 800, 3000 and 4500 ms into
    // the round); each release 10.625 ms before the end of its step's last report (100, 2300,
    // 3800 and 6500 ms), as the engine times a lift-off.
    using backends::kLeftButtonDown;
    using backends::kLeftButtonUp;
    const std::vector<TimedRecord> expected_buttons = {
        {0ms, {.button_flags = kLeftButtonDown, .x = 16392, .y = 16360}},
        {89375us, {.button_flags = kLeftButtonUp, .x = 16392, .y = 16360}},
        {800ms, {.button_flags = kLeftButtonDown, .x = 9605, .y = 55930}},
        {2289375us, {.button_flags = kLeftButtonUp, .x = 54426, .y = 11109}},
        {3000ms, {.button_flags = kLeftButtonDown, .x = 32784, .y = 52729}},
        {3789375us, {.button_flags = kLeftButtonUp, .x = 51224, .y = 52729}},
        {4500ms, {.button_flags = kLeftButtonDown, .x = 32784, .y = 32751}},
        {6489375us, {.button_flags = kLeftButtonUp, .x = 32784, .y = 32751}},
    };
    std::vector<TimedRecord> buttons;
    for (const TimedRecord& r : first) {
        if (r.record.button_flags != 0) buttons.push_back(r);
    }
    EXPECT_EQ(buttons, expected_buttons);
    // With the moves between them: every record of the round.
    EXPECT_EQ(first.size(), 123u);

    std::vector<reg::EventRecord> events;
    ASSERT_EQ(reg::ReadEvents(*store, 0, 1000, &events), ERROR_SUCCESS);
    for (const reg::EventRecord& e : events)
        ADD_FAILURE() << "event log: " << e.source << " " << std::hex << e.code << " " << e.message;
}

}  // namespace
}  // namespace qvx::host
