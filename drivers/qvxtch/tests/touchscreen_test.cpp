// A serial touchscreen from the controller's bytes to the mouse class: start-up and its
// retries, pointer records and click sounds, two touchscreens on one connection, the error log,
// reload, and removal.
#include <gtest/gtest.h>

#include "drivers/qvxtch/qvxtch_control.h"
#include "drivers/qvxtch/tests/qvxtch_fixture.h"
#include "platform/backends/pointer_sink.h"
#include "platform/nt/device_object.h"

namespace qvxtch::testing {
namespace {

using qvx::backends::kLeftButtonDown;
using qvx::backends::kLeftButtonUp;
using qvx::backends::kRightButtonDown;
using qvx::backends::kRightButtonUp;
using testing_support::Dword;
using testing_support::RegistryLayout;
using testing_support::Text;

// The error-log code of the "touchscreen not found" entry. As the never-answering test checks, the
// entry carries the port name as its only string and a message naming both the port and the
// pointer-port device.
constexpr std::uint32_t kNotFound = 0xE0070005;

// Keeps only each record's button flags, in order, so a test can compare the press and release
// sequence without the coordinates. No records give an empty vector.
std::vector<std::uint16_t> ButtonsOf(const std::vector<qvx::backends::PointerRecord>& records) {
    std::vector<std::uint16_t> buttons;
    for (const auto& r : records)
        buttons.push_back(r.button_flags);
    return buttons;
}

using TouchscreenTest = QvxTchTest;

// Checks the full path for one touchscreen on COM1. Nothing is recorded before the tap. After it
// come exactly one press and one release, both absolute on the virtual desktop and within 200 of
// 32768 on each axis, then a 1500 Hz click and no "not found" entry.
TEST_F(TouchscreenTest, ATapBecomesAbsolutePressAndReleaseWithAClick) {
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    ASSERT_TRUE(Records().empty());
    Tap(controller);

    const auto records = Records();
    ASSERT_EQ(ButtonsOf(records), (std::vector<std::uint16_t>{kLeftButtonDown, kLeftButtonUp}));
    for (const auto& r : records) {
        EXPECT_EQ(r.flags, qvx::backends::kPointerAbsolute | qvx::backends::kPointerVirtualDesktop);
        EXPECT_NEAR(r.x, 32768, 200);
        EXPECT_NEAR(r.y, 32768, 200);
    }
    ASSERT_FALSE(beeps_.beeps().empty());
    EXPECT_EQ(beeps_.beeps().front().frequency_hz, 1500u);
    EXPECT_TRUE(EntriesWithCode(kNotFound).empty());
}

// These per-user values sit under .DEFAULT. SwapMouseButton turns the tap into right-button flags.
// An AudibleFreq of 40000 is clamped rather than refused, so the click still sounds.
TEST_F(TouchscreenTest, SwappedButtonsPressAndReleaseTheRightButton) {
    sim::Controller& controller = AddController(1);
    RegistryLayout layout = OneTouchscreen();
    layout.user(".DEFAULT", "0000", {Dword("SwapMouseButton", 1), Dword("AudibleFreq", 40000)});
    Boot(layout);
    RunUntilStarted();
    Tap(controller);
    EXPECT_EQ(ButtonsOf(Records()), (std::vector<std::uint16_t>{kRightButtonDown, kRightButtonUp}));
    ASSERT_FALSE(beeps_.beeps().empty());
    EXPECT_EQ(beeps_.beeps().front().frequency_hz, 5000u);  // AudibleFreq's highest
}

// TSNumber 2 with instances 0000 and 0001 gives two pointer-port devices, PointerPort0 and
// PointerPort1, and two control devices, numbers 0 and 1.
TEST_F(TouchscreenTest, TwoTouchscreensDeliverThroughTheOneConnection) {
    sim::Controller& first = AddController(1);
    sim::Controller& second = AddController(2);
    RegistryLayout layout;
    layout.base({Dword("TSNumber", 2)})
        .instance("0000", {Text("PortName", "COM1")})
        .instance("0001", {Text("PortName", "COM2")});
    Boot(layout);
    RunUntilStarted();
    nt::DEVICE_OBJECT* first_port = PointerPort(0);
    nt::DEVICE_OBJECT* second_port = PointerPort(1);
    ASSERT_NE(first_port, nullptr);
    ASSERT_NE(second_port, nullptr);
    // Both on the one physical device's stack, the second above the first.
    EXPECT_EQ(nt::IoGetLowerDevice(first_port), node_->pdo());
    EXPECT_EQ(nt::IoGetLowerDevice(second_port), first_port);
    HANDLE control0 = OpenControl(0);
    HANDLE control1 = OpenControl(1);
    EXPECT_NE(control0, nullptr);
    EXPECT_NE(control1, nullptr);

    // The mouse class connected through the top device, the second touchscreen's; both
    // deliver through that connection.
    Tap(first);
    // The first tap alone gives one press and one release. The second tap's records are appended
    // after them, so both touchscreens reach the one mouse-class connection.
    EXPECT_EQ(Records().size(), 2u);
    Tap(second);
    EXPECT_EQ(ButtonsOf(Records()), (std::vector<std::uint16_t>{kLeftButtonDown, kLeftButtonUp,
                                                                kLeftButtonDown, kLeftButtonUp}));
}

// Boot runs without the serial driver, so COM1 does not exist yet. Start attempts keep coming
// every two seconds instead of giving up after the first failure.
TEST_F(TouchscreenTest, APortThatAppearsLateIsTriedEveryTwoSeconds) {
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen(), /*with_serial=*/false);
    clock_.run_for(9s);  // attempts at 2, 4, 6 and 8 s find no COM1
    LoadSerialDriver();
    // At least one more two-second attempt falls within these 5 s, now that the port exists.
    clock_.run_for(5s);
    Tap(controller);
    EXPECT_EQ(ButtonsOf(Records()), (std::vector<std::uint16_t>{kLeftButtonDown, kLeftButtonUp}));
    // The missing port is logged by the first attempt only.
    const auto entries = EntriesWithCode(kNotFound);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].strings, std::vector<std::u16string>{u"COM1"});
}

// The controller stays silent through 60 s of start attempts. Even so, exactly one "not found"
// entry is written, for COM1 and PointerPort0.
TEST_F(TouchscreenTest, AControllerThatNeverAnswersIsLoggedOnceAndItsReportsStillCount) {
    sim::Controller& controller = AddController(1);
    controller.set_answering(false);
    Boot(OneTouchscreen());
    clock_.run_for(60s);
    const auto entries = EntriesWithCode(kNotFound);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].strings.size(), 1u);
    EXPECT_EQ(entries[0].strings[0], u"COM1");
    EXPECT_EQ(entries[0].message,
              "Touchscreen was not found on communications port COM1 for device "
              "\\Device\\PointerPort0");

    // The read loop stays on the open port: a report that arrives later is decoded.
    Tap(controller);
    EXPECT_EQ(ButtonsOf(Records()), (std::vector<std::uint16_t>{kLeftButtonDown, kLeftButtonUp}));
}

// DisableOnBoot in the instance key starts the touchscreen with output off. Taps then give neither
// pointer records nor clicks until IOCTL_QVX_POINTER_ON arrives through the control device.
TEST_F(TouchscreenTest, DisabledOnBootNothingUntilTheControlInterfaceEnablesOutput) {
    sim::Controller& controller = AddController(1);
    RegistryLayout layout = OneTouchscreen();
    layout.instance("0000", {Dword("DisableOnBoot", 1)});
    Boot(layout);
    RunUntilStarted();
    Tap(controller);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(beeps_.beeps().empty());

    HANDLE control = OpenControl();
    EXPECT_EQ(Control(control, IOCTL_QVX_POINTER_ON).status, STATUS_SUCCESS);
    Tap(controller);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_FALSE(beeps_.beeps().empty());
}

// The second controller runs at 19200 on COM2, and only the rewritten instance values name that
// port and rate. So records after the reload show that both were applied. No "not found" entry
// shows COM2 opened at once.
TEST_F(TouchscreenTest, ReloadMovesToTheNewPortAndRate) {
    AddController(1);
    sim::Controller& on_com2 = AddController(2, sim::ModelId::kKR3, 19200);
    Boot(OneTouchscreen());
    RunUntilStarted();

    RegistryLayout moved;
    moved.instance("0000", {Text("PortName", "COM2"), Dword("Baudrate", 19200)});
    WriteRegistry(moved);
    HANDLE control = OpenControl();
    EXPECT_EQ(Control(control, IOCTL_QVX_RELOAD).status, STATUS_SUCCESS);
    Tap(on_com2);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_TRUE(EntriesWithCode(kNotFound).empty());
}

// An empty PortName leaves no port open. A reload that changes only Baudrate then has no line to
// set, so it returns a negative status.
TEST_F(TouchscreenTest, ReloadOfTheRateAloneWithNoPortOpenIsLogged) {
    RegistryLayout layout = OneTouchscreen();
    layout.instance("0000", {Text("PortName", "")});
    Boot(layout);
    RunUntilStarted();
    RegistryLayout faster;
    faster.instance("0000", {Dword("Baudrate", 19200)});
    WriteRegistry(faster);
    HANDLE control = OpenControl();
    EXPECT_LT(Control(control, IOCTL_QVX_RELOAD).status, 0);
    // The failed reload writes exactly one error-log entry with this code.
    EXPECT_EQ(EntriesWithCode(0xE0070009).size(), 1u);
    // The legacy reload succeeds whatever the reload's result.
    EXPECT_EQ(Control(control, IOCTL_QVX_LEGACY_RELOAD).status, STATUS_SUCCESS);
}

// A session is open and a finger is down when the device is removed. Neither the lift after
// removal nor 2 s more of virtual time produce any pointer record.
TEST_F(TouchscreenTest, RemovalWithASessionOpenShutsDownWithoutFurtherEvents) {
    sim::Controller& controller = AddController(1);
    Boot(OneTouchscreen());
    RunUntilStarted();
    HANDLE control = OpenControl();
    ASSERT_EQ(Control(control, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    // The touch is made before removal so that its lift, which arrives afterwards, is the event
    // that must not be delivered.
    controller.touch({100, 100}, sim::TouchKind::kFinger);
    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    node_ = nullptr;
    controller.lift(true);
    clock_.run_for(2s);
    EXPECT_TRUE(Records().empty());
    // The handle outlives its touchscreen: its requests are refused, its close is quiet.
    EXPECT_EQ(Control(control, IOCTL_QVX_IS_OWNER).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(process().CloseHandle(control), STATUS_SUCCESS);
    // The fixture's unload then shows that nothing is left in the pool.
}

}  // namespace
}  // namespace qvxtch::testing
