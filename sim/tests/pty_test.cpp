// The pty binding: a program opens the pty as a tty in raw mode and exchanges a command with the
// simulated controller; at a baud rate other than the controller's it gets no answer; the
// controller is bound to the line when a program first opens the pty; with the host's settings
// ignored, replies still go out.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/controller.h"
#include "sim/pty_binding.h"

namespace sim {
namespace {

// Opens the tty raw, 8N1 at the given rate.
int OpenRaw(const std::string& path, speed_t speed) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void SetSpeed(int fd, speed_t speed) {
    termios t{};
    tcgetattr(fd, &t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

// Reads until `count` bytes came; the poll time-out only guards against a hang.
std::string ReadBytes(int fd, std::size_t count) {
    std::string text;
    while (text.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(SimPty, RawTtyExchangesACommandAtTheControllersRate) {
    qvx::RealClock clock;
    ControllerOptions options;
    options.model = FindModel("KR3");
    options.line = *ParseLineFormat("N81", 9600);
    Controller controller(clock, options);
    std::string error;
    auto pty = PtyBinding::Open(controller, clock, {}, error);
    ASSERT_NE(pty, nullptr) << error;

    const int fd = OpenRaw(pty->slave_path(), B9600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "\x01OI\r", 4), 4);
    EXPECT_EQ(ReadBytes(fd, 8), "\x01Q10620\r");

    // At 4800 baud the controller sees only garbage and stays quiet; back at 9600 the next
    // command's reply is the first thing that comes.
    SetSpeed(fd, B4800);
    ASSERT_EQ(write(fd, "\x01Z\r", 3), 3);
    // The rate is judged when the simulator reads the characters: wait until it has (the
    // limit only guards against a hang).
    EXPECT_TRUE(clock.wait_for(
        std::chrono::seconds(10), [&] { return pty->received_count_locked() >= 4 + 3; },
        "pty read"));
    SetSpeed(fd, B9600);
    ASSERT_EQ(write(fd, "\x01Z\r", 3), 3);
    EXPECT_EQ(ReadBytes(fd, 3),
              "\x01"
              "0\r");
    close(fd);
}

std::uint64_t HostEvents(qvx::Clock& clock, const Controller& controller) {
    auto held = clock.lock();
    return controller.host_activity_locked().events;
}

// The wait's limit only guards against a hang.
bool WaitForHost(qvx::Clock& clock, const Controller& controller) {
    return clock.wait_for(
        std::chrono::seconds(10), [&] { return controller.host_activity_locked().events > 0; },
        "pty opened");
}

TEST(SimPty, TheControllerMeetsAHostWhenAProgramFirstOpensThePty) {
    qvx::RealClock clock;
    ControllerOptions options;
    options.model = FindModel("KR3");
    Controller controller(clock, options);
    std::string error;
    auto pty = PtyBinding::Open(controller, clock, {}, error);
    ASSERT_NE(pty, nullptr) << error;
    // Nobody has opened the pty: nothing the controller sends could be heard.
    EXPECT_EQ(HostEvents(clock, controller), 0u);

    const int fd = OpenRaw(pty->slave_path(), B9600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WaitForHost(clock, controller));
    EXPECT_EQ(HostEvents(clock, controller), 1u);
    close(fd);
}

// With the host's settings ignored the binding takes the line's settings from the characters
// the controller sends, never from the controller while it holds its own lock to send them.
TEST(SimPty, IgnoringTheHostsSettingsTheControllerStillAnswers) {
    qvx::RealClock clock;
    ControllerOptions options;
    options.model = FindModel("KR3");
    options.line = *ParseLineFormat("N81", 9600);
    Controller controller(clock, options);
    std::string error;
    auto pty = PtyBinding::Open(controller, clock, {.follow_termios = false}, error);
    ASSERT_NE(pty, nullptr) << error;

    // A rate the controller does not use: ignored, so the command still gets through.
    const int fd = OpenRaw(pty->slave_path(), B4800);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitForHost(clock, controller));
    ASSERT_EQ(write(fd, "\x01Z\r", 3), 3);
    EXPECT_EQ(ReadBytes(fd, 3),
              "\x01"
              "0\r");
    // A touch from the sensor side, while the line is busy, as a script plays it.
    controller.touch(RawPoint{128, 256}, TouchKind::kFinger);
    controller.lift(true);
    EXPECT_EQ(ReadBytes(fd, 10), std::string("\xC0\x00\x08\x00\x10\x80\x00\x08\x00\x10", 10));
    close(fd);
}

TEST(SimPty, TtyDeliversErroredCharactersByItsInputFlags) {
    const std::vector<ReceivedByte> received{{0x41, false, false}, {0x42, true, false}};
    EXPECT_EQ(TtyDelivery(received, {}), (std::vector<std::uint8_t>{0x41, 0x42}));
    EXPECT_EQ(TtyDelivery(received, {true, true, false}), (std::vector<std::uint8_t>{0x41}));
    EXPECT_EQ(TtyDelivery(received, {true, false, true}),
              (std::vector<std::uint8_t>{0x41, 0xFF, 0x00, 0x42}));
    EXPECT_EQ(TtyDelivery(received, {true, false, false}), (std::vector<std::uint8_t>{0x41, 0x00}));
}

}  // namespace
}  // namespace sim
