// The whole road as a user meets it: qvxhost as its own process, a touchscreen controller on a
// real pty (the controller simulator behind it), and an X server whose pointer the touch moves.
// The test touches the sensor, reads the pointer lines qvxhost prints, and reads the X pointer
// back. Waits are for output and bounded by generous deadlines; no duration is asserted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/tests/program_under_test.h"
#include "platform/base/clock.h"
#include "sim/controller.h"
#include "sim/line_settings.h"
#include "sim/pty_binding.h"
#include "sim/script_player.h"
#include "sim/touch_script.h"
#include "testing/xvfb_server.h"
// Xlib's macros last.
#include <X11/Xlib.h>

namespace qvx::host::testing {
namespace {

using namespace std::chrono_literals;

struct PointerLine {
    long x = 0;
    long y = 0;
    std::string buttons;  // "left=down (pressed)"
};

std::optional<PointerLine> ParsePointerLine(const std::string& line) {
    PointerLine pointer;
    char buttons[64] = {};
    if (std::sscanf(line.c_str(), "pointer at x=%ld y=%ld %63[^\n]", &pointer.x, &pointer.y,
                    buttons) != 3) {
        return std::nullopt;
    }
    pointer.buttons = buttons;
    return pointer;
}

struct XPointerState {
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;  // of Button1Mask | Button3Mask
};

// Where the X server's pointer is on its screen, and which buttons it holds.
std::optional<XPointerState> XPointer(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return std::nullopt;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    const Bool on_screen = XQueryPointer(display, DefaultRootWindow(display), &root, &child,
                                         &root_x, &root_y, &window_x, &window_y, &mask);
    XCloseDisplay(display);
    if (!on_screen) return std::nullopt;
    return XPointerState{root_x, root_y, mask & (Button1Mask | Button3Mask)};
}

// Touches the controller until qvxhost prints a press; nothing when none comes.
std::optional<PointerLine> TouchUntilPressed(Program& host, sim::Controller& controller,
                                             sim::RawPoint point) {
    const Deadline give_up = In(kGenerous);
    while (std::chrono::steady_clock::now() < give_up) {
        controller.touch(point, sim::TouchKind::kFinger);
        while (std::optional<std::string> line = host.ReadLine(In(100ms))) {
            const std::optional<PointerLine> pointer = ParsePointerLine(*line);
            if (pointer && pointer->buttons == "left=down (pressed)") return pointer;
        }
    }
    return std::nullopt;
}

TEST(QvxhostOnPty, ATouchOnTheControllerMovesTheXPointerAndAStopLetsGoOfItsButton) {
    std::string why_not;
    std::unique_ptr<backends::testing::XvfbServer> xvfb =
        backends::testing::XvfbServer::Start(why_not);
    if (xvfb == nullptr) GTEST_SKIP() << "no X server for the test: " << why_not;

    RealClock clock;
    sim::ControllerOptions options;
    options.line = *sim::ParseLineFormat("N81", 9600);
    sim::Controller controller(clock, options);
    std::string error;
    std::unique_ptr<sim::PtyBinding> pty = sim::PtyBinding::Open(controller, clock, {}, error);
    ASSERT_NE(pty, nullptr) << error;

    const std::filesystem::path state = std::filesystem::path(::testing::TempDir()) /
                                        ("qvxhost_pty_state_" + std::to_string(getpid()));
    std::filesystem::remove_all(state);
    Program host({QVX_HOST_PROGRAM, "--output", "x", "--state-dir", state.string(), "--com1",
                  "tty:" + pty->slave_path()},
                 {"DISPLAY=" + xvfb->display()});
    ASSERT_TRUE(host.started());
    const auto start = ReadThrough(host, "qvxhost: running", In(kGenerous));
    ASSERT_FALSE(start.empty());
    ASSERT_TRUE(start.back().starts_with("qvxhost: running")) << start.back();

    // Rest a finger at three quarters across and a quarter up (raw Y runs upwards) until the
    // driver, started from its 2-second timer, reports the press.
    const sim::RawPoint point{1535, 512};
    const std::optional<PointerLine> press = TouchUntilPressed(host, controller, point);
    ASSERT_TRUE(press.has_value()) << "no press reached the mouse class";
    controller.lift(true);
    std::optional<PointerLine> release;
    while (std::optional<std::string> line = host.ReadLine(In(10s))) {
        release = ParsePointerLine(*line);
        if (release && release->buttons == "left=up (released)") break;
    }
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->buttons, "left=up (released)");

    // Desktop units: 1535 / 2047 of 65535 across, (2047 - 512) / 2047 of it down.
    EXPECT_NEAR(press->x, 49144, 100);
    EXPECT_NEAR(press->y, 49144, 100);
    // The X server's 1024 x 768 screen: the same fractions in pixels.
    const std::optional<XPointerState> at = XPointer(xvfb->display());
    ASSERT_TRUE(at.has_value());
    EXPECT_NEAR(at->x, 768, 3);
    EXPECT_NEAR(at->y, 576, 3);
    EXPECT_EQ(at->buttons, 0u);

    // Stopped with the finger down: a finger resting at the same point, reported 50 times a
    // second for ten minutes. The X server holds the left button until qvxhost lets go of it on
    // its way out.
    sim::ScriptParse resting = sim::ParseTouchScript(
        "rate 50\n"
        "finger\n"
        "down 1535 512\n"
        "hold 600000\n"
        "up\n");
    ASSERT_TRUE(resting.script.has_value()) << resting.error;
    sim::ScriptPlayer finger(controller, std::move(*resting.script));
    finger.start();
    // The press's line is printed before the record goes to the X server; the click's beep
    // comes from the driver after the record was handed on, so its line follows the press sent.
    const std::vector<std::string> pressed = ReadThrough(host, "pointer at", In(kGenerous));
    ASSERT_FALSE(pressed.empty());
    const std::optional<PointerLine> down = ParsePointerLine(pressed.back());
    ASSERT_TRUE(down.has_value()) << pressed.back();
    EXPECT_EQ(down->buttons, "left=down (pressed)");
    const std::vector<std::string> click = ReadThrough(host, "beep ", In(kGenerous));
    ASSERT_FALSE(click.empty());
    ASSERT_TRUE(click.back().starts_with("beep ")) << click.back();
    const std::optional<XPointerState> held = XPointer(xvfb->display());
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->buttons, static_cast<unsigned int>(Button1Mask));
    host.Signal(SIGTERM);
    const std::optional<int> status = host.Exit(In(kGenerous));
    ASSERT_TRUE(status.has_value()) << "qvxhost did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::optional<XPointerState> after = XPointer(xvfb->display());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->buttons, 0u);
    std::filesystem::remove_all(state);
}

}  // namespace
}  // namespace qvx::host::testing
