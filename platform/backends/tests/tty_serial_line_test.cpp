// The tty line on a pty pair: the test plays the device at the master side and watches the
// terminal settings through a second descriptor of the slave. Waits are on the real clock and
// only guard against hangs.
#include "platform/backends/tty_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backends/serial_input_queue.h"
#include "platform/base/clock.h"

namespace qvx::backends {
namespace {

// Runs TtySerialLine against the slave side of a pseudo-terminal. SetUp opens and unlocks the
// master, opens the slave by name as an observer, and records its settings before it builds the
// line on the same path. The receive handler and the write completions run on the line's reader
// thread, so they change shared state inside clock_.update, and the test thread waits on the
// clock. Every wait, on the clock or in poll at the device side, is bounded by kGuard.
constexpr auto kGuard = std::chrono::seconds(20);

// Views the string's bytes without copying; the string must outlive any call that uses the span.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class TtyLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        path_ = ::ptsname(master_);
        // Termios settings belong to the terminal, not to one descriptor, so this second
        // descriptor sees whatever the line sets.
        observer_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(observer_, 0);
        // fresh_ holds the slave's settings from before the line touches them, so the test can
        // check the restore after close.
        ASSERT_EQ(::tcgetattr(observer_, &fresh_), 0);
        line_ = std::make_unique<TtySerialLine>(path_);
    }
    void TearDown() override {
        // The line goes first, so its close restores the terminal and joins its reader while the
        // pty still exists.
        line_.reset();
        if (observer_ >= 0) ::close(observer_);
        if (master_ >= 0) ::close(master_);
    }

    BackendResult OpenRecording() {
        return line_->open([this](std::span<const std::uint8_t> bytes) {
            // This runs on the reader thread; appending inside update keeps received_ under the
            // lock that WaitReceived's predicate reads it under.
            clock_.update([&] { received_.append(bytes.begin(), bytes.end()); });
        });
    }
    bool WaitReceived(std::size_t size) {
        return clock_.wait_for(
            kGuard, [&] { return received_.size() >= size; }, "received");
    }
    termios Observed() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(observer_, &t), 0);
        return t;
    }
    // Reads what the line sent, as the device at the other end.
    std::string ReadAtDevice(std::size_t size) {
        std::string got;
        while (got.size() < size) {
            pollfd p{master_, POLLIN, 0};
            // Each poll waits up to kGuard; a timeout or an error returns what has arrived so far,
            // so the caller's compare fails instead of hanging.
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void WriteAtDevice(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    RealClock clock_;
    int master_ = -1;
    int observer_ = -1;
    std::string path_;
    termios fresh_{};
    std::unique_ptr<TtySerialLine> line_;
    std::string received_;  // guarded by the clock's lock
};

TEST_F(TtyLineTest, OpensRawAtTheSettingsAndPutsTheTerminalBackOnClose) {
    ASSERT_TRUE(line_->set_baud_rate(19200).ok());
    ASSERT_TRUE(line_->set_line_control({StopBits::Two, Parity::Even, 7}).ok());
    ASSERT_TRUE(OpenRecording().ok());
    termios t = Observed();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    // A pty always carries eight data bits without parity; the stop bits it keeps.
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    // settings() reports the requested format, not what the pty kept.
    EXPECT_EQ(line_->settings().line_control, (LineControl{StopBits::Two, Parity::Even, 7}));

    line_->close();
    t = Observed();
    // close puts back the attributes saved at open, so flags and speed match those read before the
    // line existed.
    EXPECT_EQ(t.c_lflag, fresh_.c_lflag);
    EXPECT_EQ(t.c_cflag, fresh_.c_cflag);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&fresh_));
}

TEST_F(TtyLineTest, SettingsChangedWhileOpenApplyAtOnce) {
    ASSERT_TRUE(OpenRecording().ok());
    // With the line open, each setter reaches the terminal within its own call, and the observer
    // sees both at once.
    ASSERT_TRUE(line_->set_baud_rate(2400).ok());
    ASSERT_TRUE(line_->set_line_control({StopBits::Two, Parity::None, 8}).ok());
    const termios t = Observed();
    EXPECT_EQ(cfgetospeed(&t), B2400);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), CS8 | CSTOPB);
    const SerialLineSettings s = line_->settings();
    EXPECT_EQ(s.baud_rate, 2400u);
    EXPECT_EQ(s.line_control, (LineControl{StopBits::Two, Parity::None, 8}));
}

TEST_F(TtyLineTest, ARefusedRateNamesThePortAndKeepsThePreviousRate) {
    ASSERT_TRUE(OpenRecording().ok());
    ASSERT_TRUE(line_->set_baud_rate(4800).ok());
    // 14400 has no termios constant, so change_locked's MakeTermios check refuses it before
    // anything reaches the terminal.
    const BackendResult result = line_->set_baud_rate(14400);
    EXPECT_EQ(result.status, STATUS_INVALID_PARAMETER);
    EXPECT_NE(result.message.find(path_), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("14400"), std::string::npos) << result.message;
    // The refused candidate is dropped, so both the kept settings and the terminal stay at 4800.
    EXPECT_EQ(line_->settings().baud_rate, 4800u);
    const termios t = Observed();
    EXPECT_EQ(cfgetospeed(&t), B4800);
}

TEST_F(TtyLineTest, BytesFromTheDeviceReachTheHandlerAndWritesReachTheDevice) {
    ASSERT_TRUE(OpenRecording().ok());
    WriteAtDevice("\x80\x01\x7f\x0d");  // raw mode: no byte is translated or swallowed
    ASSERT_TRUE(WaitReceived(4));
    EXPECT_EQ(received_, "\x80\x01\x7f\x0d");

    // A write the tty takes whole returns STATUS_SUCCESS at once without calling done, so a null
    // callback is allowed.
    EXPECT_EQ(line_->write(Bytes("\x0a\x11\x13OK"), nullptr).status, STATUS_SUCCESS);
    EXPECT_EQ(ReadAtDevice(5), "\x0a\x11\x13OK");
}

TEST_F(TtyLineTest, AWriteLargerThanTheTtyTakesStaysPendingUntilSent) {
    ASSERT_TRUE(OpenRecording().ok());
    // Nobody reads the master yet, so the tty takes only part of 256 KiB and the rest is queued.
    const std::string big(256 * 1024, 'x');
    NTSTATUS status = STATUS_PENDING;
    std::size_t sent = 0;
    const BackendResult result = line_->write(Bytes(big), [&](NTSTATUS s, std::size_t n) {
        clock_.update([&] {
            status = s;
            sent = n;
        });
    });
    ASSERT_EQ(result.status, STATUS_PENDING);
    // Draining the master makes room, which the reader thread sees as POLLOUT and uses to send the
    // rest.
    EXPECT_EQ(ReadAtDevice(big.size()).size(), big.size());
    ASSERT_TRUE(clock_.wait_for(
        kGuard, [&] { return status != STATUS_PENDING; }, "write done"));
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(sent, big.size());
}

TEST_F(TtyLineTest, ATransmitPurgeCancelsAPendingWrite) {
    ASSERT_TRUE(OpenRecording().ok());
    const std::string big(256 * 1024, 'x');
    NTSTATUS status = STATUS_PENDING;
    std::size_t sent = 0;
    // No lock is needed here because the master is never read, so the write cannot finish on the
    // reader thread; purge runs the cancel completion on this thread.
    ASSERT_EQ(line_
                  ->write(Bytes(big),
                          [&](NTSTATUS s, std::size_t n) {
                              status = s;
                              sent = n;
                          })
                  .status,
              STATUS_PENDING);
    line_->purge(kPurgeTransmitAbort | kPurgeTransmitClear);
    EXPECT_EQ(status, STATUS_CANCELLED);
    EXPECT_LT(sent, big.size());
}

TEST_F(TtyLineTest, ModemLinesOnAPtyAreAcceptedAndKept) {
    ASSERT_TRUE(OpenRecording().ok());
    // The pty rejects the modem-line ioctls, which apply_modem_line_locked counts as success, so
    // the settings still record each change.
    EXPECT_TRUE(line_->set_dtr(false).ok());
    EXPECT_TRUE(line_->set_rts(false).ok());
    EXPECT_FALSE(line_->settings().dtr);
    EXPECT_FALSE(line_->settings().rts);
    // The hand flow's control modes raise the lines again.
    EXPECT_TRUE(line_->set_hand_flow({HandFlow::kDtrControl, HandFlow::kRtsControl, 0, 0}).ok());
    EXPECT_TRUE(line_->settings().dtr);
    EXPECT_TRUE(line_->settings().rts);
}

TEST_F(TtyLineTest, ASecondOpenIsRefusedAndWritesNeedAnOpenLine) {
    EXPECT_EQ(line_->write(Bytes("x"), nullptr).status, STATUS_DEVICE_NOT_READY);
    ASSERT_TRUE(OpenRecording().ok());
    // The second open is refused before the handler is replaced, so the first handler stays in
    // place.
    EXPECT_EQ(OpenRecording().status, STATUS_SHARING_VIOLATION);
}

// A driver's read above the line: the input queue on the real clock fed by the line.
TEST_F(TtyLineTest, ADriverReadCompletesFromThePtyByCountAndByTimeout) {
    SerialInputQueue queue(clock_);
    ASSERT_TRUE(
        line_->open([&](std::span<const std::uint8_t> bytes) { queue.deliver(bytes); }).ok());
    std::vector<SerialReadResult> results;
    auto record = [&](SerialReadResult r) { clock_.update([&] { results.push_back(r); }); };
    // One five-byte read is fed by two device writes and completes once, when the fifth byte
    // arrives.
    queue.read(5, record);
    WriteAtDevice("hel");
    WriteAtDevice("lo");
    ASSERT_TRUE(clock_.wait_for(
        kGuard, [&] { return results.size() == 1; }, "read"));
    EXPECT_EQ(results[0].status, STATUS_SUCCESS);
    EXPECT_EQ(std::string(results[0].bytes.begin(), results[0].bytes.end()), "hello");

    // With these timeouts and no more device bytes, a one-byte read ends in STATUS_TIMEOUT with
    // nothing read.
    ASSERT_TRUE(queue.set_timeouts({0, 0, 50}).ok());
    queue.read(1, record);
    ASSERT_TRUE(clock_.wait_for(
        kGuard, [&] { return results.size() == 2; }, "read"));
    EXPECT_EQ(results[1].status, STATUS_TIMEOUT);
    EXPECT_TRUE(results[1].bytes.empty());
    // Closing here joins the reader before queue, which the handler uses, goes out of scope.
    line_->close();
}

struct OpenErrorCase {
    const char* name;
    bool make_regular_file;
    NTSTATUS status;
};
void PrintTo(const OpenErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const OpenErrorCase kOpenErrors[] = {
    {"AbsentPathIsNotFound", false, STATUS_OBJECT_NAME_NOT_FOUND},
    {"RegularFileIsNotATerminal", true, STATUS_OBJECT_TYPE_MISMATCH},
};

class OpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, AreResultsNamingThePath) {
    // mkdtemp makes a fresh directory, so the path exists only if the case creates it.
    char dir_template[] = "/tmp/qvx_tty_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string path = std::string(dir_template) + "/ttyS9";
    if (GetParam().make_regular_file) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // An empty regular file opens but fails tcgetattr, giving STATUS_OBJECT_TYPE_MISMATCH; an
    // absent path fails open with ENOENT, which maps to STATUS_OBJECT_NAME_NOT_FOUND.
    TtySerialLine line(path);
    const BackendResult result = line.open([](std::span<const std::uint8_t>) {});
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_NE(result.message.find(path), std::string::npos) << result.message;
    // A failed open leaves no descriptor behind.
    EXPECT_FALSE(line.is_open());
    ::unlink(path.c_str());
    ::rmdir(dir_template);
}

INSTANTIATE_TEST_SUITE_P(TtySerialLine, OpenErrors, ::testing::ValuesIn(kOpenErrors),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace qvx::backends
