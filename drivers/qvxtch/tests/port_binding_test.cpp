// What the driver does on the serial port, the beep device and the mouse-class connection, seen
// from those devices: the character formats it sets, when its start attempts go out, the 55 ms
// tick that ends a touch whose lift-off report was lost, the click frequencies the beep device
// gets, and the connect record it accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "drivers/qvxtch/tests/qvxtch_fixture.h"
#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/drivers/mouse_control_codes.h"

namespace qvxtch::testing {
namespace {

using qvx::backends::kLeftButtonDown;
using qvx::backends::kLeftButtonUp;
using qvx::backends::StopBits;

std::vector<std::uint16_t> ButtonsOf(const std::vector<qvx::backends::PointerRecord>& records) {
    std::vector<std::uint16_t> buttons;
    for (const auto& r : records)
        buttons.push_back(r.button_flags);
    return buttons;
}

// A run as the test expects it: bytes, data bits, stop bits.
struct Sent {
    std::string bytes;
    int data_bits;
    StopBits stop_bits;
    friend bool operator==(const Sent&, const Sent&) = default;
};

void PrintTo(const Sent& run, std::ostream* os) {
    *os << ::testing::PrintToString(run.bytes) << " at " << run.data_bits << " data bits, "
        << (run.stop_bits == StopBits::Two ? 2 : 1) << " stop bits";
}

std::vector<Sent> SentOf(const std::vector<SentRun>& sent, std::size_t first_n) {
    std::vector<Sent> runs;
    for (std::size_t i = 0; i < sent.size() && i < first_n; ++i) {
        const auto& line = sent[i].format.line_control;
        runs.push_back({sent[i].bytes, line.data_bits, line.stop_bits});
    }
    return runs;
}

using PortBindingTest = QvxTchTest;

TEST_F(PortBindingTest, AControllerLeftAtSevenDataBitsTwoStopBitsIsSwitchedOver) {
    sim::Controller& controller = AddControllerAt(1, "N72");
    Boot(OneTouchscreen());
    RunUntilStarted();
    // The probe at 8N1 finds nothing it can read; the probe at 7N2 (the port set to two stop
    // bits) is answered, PN81 switches the controller over, and the probe at 8N1 is answered.
    const std::vector<Sent> expected = {
        {"\x01Z\r", 8, StopBits::One},
        {"\x01Z\r", 7, StopBits::Two},
        {"\x01PN81\r", 7, StopBits::Two},
        {"\x01Z\r", 8, StopBits::One},
        {"\x01"
         "FT\r",
         8, StopBits::One},
    };
    EXPECT_EQ(SentOf(SpyOn(1).runs(), expected.size()), expected);
    Tap(controller);
    EXPECT_EQ(ButtonsOf(Records()), (std::vector<std::uint16_t>{kLeftButtonDown, kLeftButtonUp}));
}

// Start attempts run 2 s after add-device and every 2 s after a failed one; the first that
// finds the port sends the probe at once.
struct RetryCase {
    const char* name;
    std::optional<qvx::Nanos> serial_driver_at;  // none: loaded before the driver
    qvx::Nanos probe_at;
};

class StartRetryTest : public QvxTchTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(StartRetryTest, TheFirstProbeGoesOutAtTheFirstAttemptAfterThePortAppears) {
    const RetryCase& c = GetParam();
    AddController(1);
    Boot(OneTouchscreen(), /*with_serial=*/!c.serial_driver_at.has_value());
    if (c.serial_driver_at) {
        clock_.run_for(*c.serial_driver_at - clock_.now());
        LoadSerialDriver();
    }
    clock_.run_for(c.probe_at + 1s - clock_.now());
    const std::vector<SentRun> runs = SpyOn(1).runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].bytes, "\x01Z\r");
    EXPECT_EQ(runs[0].started_at, c.probe_at);
}

const RetryCase kRetryCases[] = {
    {"port there from the start", std::nullopt, 2000ms},
    {"port appears at 3.5 s", 3500ms, 4000ms},
    {"port appears at 8.5 s", 8500ms, 10000ms},
};
INSTANTIATE_TEST_SUITE_P(Attempts, StartRetryTest, ::testing::ValuesIn(kRetryCases), CaseNamed());

TEST_F(PortBindingTest, ALostLiftOffReportIsCoveredAtTheSecondTickAfterTheLastReport) {
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();  // to 6000 ms; the tick runs at every multiple of 55 ms
    ASSERT_EQ(clock_.now(), 6000ms);
    // A report is complete when the next one's header arrives: the first of these two is
    // decoded at 6021 ms and presses the button (touch mode 1); then no more reports come.
    controller.touch({1024, 1024}, sim::TouchKind::kFinger);
    clock_.run_for(20ms);
    controller.touch({1024, 1024}, sim::TouchKind::kFinger);
    ASSERT_TRUE(clock_.wait_for(
        1s, [&] { return pointer_.count() >= 1; }, "press"));
    // Ticks at 6050 and 6105 ms count 1 and 2 without a report; LiftOffTime is 2.
    ASSERT_TRUE(clock_.wait_for(
        1s, [&] { return pointer_.count() >= 2; }, "release"));
    EXPECT_EQ(clock_.now(), 6105ms);
    EXPECT_EQ(ButtonsOf(Records()), (std::vector<std::uint16_t>{kLeftButtonDown, kLeftButtonUp}));
}

// The click goes to the beep device at the engine's frequency, limited to what the beep
// device plays. The parameter reader already keeps AudibleFreq within 200..5000, so the
// engine's configuration is set directly to reach the device's limits.
struct BeepCase {
    const char* name;
    std::uint32_t engine_hz;
    std::uint32_t beep_hz;
};

class ClickFrequencyTest : public QvxTchTest, public ::testing::WithParamInterface<BeepCase> {};

TEST_P(ClickFrequencyTest, TheBeepDeviceGetsTheFrequencyWithinItsRange) {
    const BeepCase& c = GetParam();
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    Touchscreen* ts = TouchscreenAt(0);
    ASSERT_NE(ts, nullptr);
    engine::EngineConfig config = ts->engine.config();
    config.click_frequency_hz = c.engine_hz;
    ts->engine.apply(config);
    Tap(controller);
    ASSERT_EQ(beeps_.beeps().size(), 1u);  // AudibleClick 1: at touch-down only
    EXPECT_EQ(beeps_.beeps()[0].frequency_hz, c.beep_hz);
    EXPECT_EQ(beeps_.beeps()[0].duration_ms, 200u);
}

const BeepCase kBeepCases[] = {
    {"below the range", 20, 37},
    {"lowest", 37, 37},
    {"inside", 1000, 1000},
    {"highest", 32767, 32767},
    {"above the range", 40000, 32767},
};
INSTANTIATE_TEST_SUITE_P(Frequencies, ClickFrequencyTest, ::testing::ValuesIn(kBeepCases),
                         CaseNamed());

// A class driver of our own, to connect with records of chosen sizes.
std::mutex delivered_mutex;
std::vector<nt::MOUSE_INPUT_DATA> delivered;

void RecordingService(nt::DEVICE_OBJECT*, nt::MOUSE_INPUT_DATA* start, nt::MOUSE_INPUT_DATA* end,
                      nt::ULONG* consumed) {
    std::lock_guard held(delivered_mutex);
    delivered.insert(delivered.end(), start, end);
    *consumed = static_cast<nt::ULONG>(end - start);
}

TEST_F(PortBindingTest, TheConnectRecordMustHoldBothPointers) {
    {
        std::lock_guard held(delivered_mutex);
        delivered.clear();
    }
    sim::Controller& controller = AddController(1);
    StackOptions options;
    options.mouse_class = false;
    BootStack(OneTouchscreen(), options);
    RunUntilStarted();
    nt::CONNECT_DATA connection{nullptr, reinterpret_cast<nt::PVOID>(&RecordingService)};
    std::vector<std::uint8_t> record(sizeof connection);
    std::memcpy(record.data(), &connection, sizeof connection);
    const std::span<const std::uint8_t> bytes(record);

    // A 32-bit build's record (two 4-byte pointers) is too short here.
    EXPECT_EQ(InternalControl(PointerPort(0), nt::IOCTL_INTERNAL_MOUSE_CONNECT, bytes.first(8)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(InternalControl(PointerPort(0), nt::IOCTL_INTERNAL_MOUSE_CONNECT,
                              bytes.first(sizeof connection - 1)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(InternalControl(PointerPort(0), nt::IOCTL_INTERNAL_MOUSE_CONNECT, bytes),
              STATUS_SUCCESS);
    EXPECT_EQ(InternalControl(PointerPort(0), nt::IOCTL_INTERNAL_MOUSE_CONNECT, bytes),
              STATUS_SHARING_VIOLATION);

    Tap(controller);
    std::lock_guard held(delivered_mutex);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].UnitId, 1);
    EXPECT_EQ(delivered[0].Flags, nt::MOUSE_MOVE_ABSOLUTE | nt::MOUSE_VIRTUAL_DESKTOP);
    EXPECT_EQ(delivered[0].ButtonFlags, nt::MOUSE_LEFT_BUTTON_DOWN);
    EXPECT_EQ(delivered[1].ButtonFlags, nt::MOUSE_LEFT_BUTTON_UP);
}

}  // namespace
}  // namespace qvxtch::testing
