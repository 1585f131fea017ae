// The answering controller on a pty's master.
#include "bench/pty_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace qvx::bench {
namespace {

// The framing bytes. The reply to every command is SOH, '0', CR.
constexpr std::uint8_t kStartOfHeader = 0x01;
constexpr std::uint8_t kCarriageReturn = 0x0D;
// How long write_all waits for room on a full master before it gives up.
constexpr int kFullLineWaitMs = 1000;
constexpr std::array<std::uint8_t, 3> kSuccessReply{kStartOfHeader, '0', kCarriageReturn};

struct RateName {
    speed_t speed;
    std::uint32_t baud_rate;
};
// Maps termios speed constants to baud numbers for baud_rate(). Any speed not listed yields 0.
constexpr std::array kRates{RateName{B1200, 1200},   RateName{B2400, 2400},
                            RateName{B4800, 4800},   RateName{B9600, 9600},
                            RateName{B19200, 19200}, RateName{B38400, 38400},
                            RateName{B57600, 57600}, RateName{B115200, 115200}};

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<PtyController> PtyController::Open(std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char path[128] = {};
    // Stops at the first failing step. The master is closed only if posix_openpt gave one.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0) {
        error = Failure("cannot make a pty");
        if (master >= 0) ::close(master);
        return nullptr;
    }
    const int slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The eventfd is made only when the slave opened; otherwise it is -1, so one check covers both
    // failures.
    const int wake = slave >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (slave < 0 || wake < 0) {
        error = Failure(std::string("cannot open ") + path);
        if (slave >= 0) ::close(slave);
        ::close(master);
        return nullptr;
    }
    // Puts the pair in raw mode so bytes written on the master reach the slave unchanged.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    return std::unique_ptr<PtyController>(new PtyController(master, slave, wake, path));
}

PtyController::PtyController(int master, int slave, int wake, std::string path)
    : master_(master), slave_(slave), wake_(wake), slave_path_(std::move(path)) {
    responder_ = std::thread([this] { serve(); });
    pthread_getcpuclockid(responder_.native_handle(), &responder_clock_);
}

PtyController::~PtyController() {
    // Must come before the eventfd write, because the eventfd is never read. Once poll wakes,
    // serve's loop condition has to see the flag, or poll would keep returning at once.
    stopping_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    responder_.join();
    ::close(wake_);
    ::close(slave_);
    ::close(master_);
}

PtyController::TimePoint PtyController::write(std::span<const std::uint8_t> bytes) {
    // The same mutex that answer() holds, so a reply never lands inside a report. The time is
    // taken after the last write, or after write_all gives up.
    std::lock_guard held(write_mutex_);
    write_all(bytes);
    return std::chrono::steady_clock::now();
}

// Resumes partial writes from `done`. On EAGAIN it waits up to 1000 ms for room, then retries. A
// timeout, a 0 return or any other error ends silently.
void PtyController::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full line (the driver stopped reading) or a gone one: the benchmark sees the records
        // missing rather than hanging here.
        pollfd room{master_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && ::poll(&room, 1, kFullLineWaitMs) == 1) continue;
        return;
    }
}

bool PtyController::wait_for_command(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock held(mutex_);
    // The predicate scans every command so far, so text answered before the call returns true at
    // once. A timeout returns false.
    return answered_.wait_for(held, timeout, [&] {
        for (const std::string& command : commands_) {
            if (command == text) return true;
        }
        return false;
    });
}

std::vector<std::string> PtyController::commands() const {
    std::lock_guard held(mutex_);
    return commands_;
}

std::uint32_t PtyController::baud_rate() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return 0;
    // The output speed read through the master is the one the driver set on the slave.
    const speed_t speed = ::cfgetospeed(&t);
    for (const RateName& rate : kRates) {
        if (rate.speed == speed) return rate.baud_rate;
    }
    return 0;
}

// Reads what the driver sends until told to stop; the wake-up descriptor ends the poll.
void PtyController::serve() {
    std::array<std::uint8_t, 256> buffer{};
    while (!stopping_.load()) {
        // Rebuilt on each turn, so revents never carry over from an earlier poll, including an
        // interrupted one.
        std::array<pollfd, 2> fds{{{wake_, POLLIN, 0}, {master_, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        // A wake-up alone loops back to the stopping_ check.
        if (!(fds[1].revents & POLLIN)) continue;
        const ssize_t n = ::read(master_, buffer.data(), buffer.size());
        // Runs zero times when read returns 0 or -1.
        for (ssize_t i = 0; i < n; ++i)
            take(buffer[static_cast<std::size_t>(i)]);
    }
}

// A command is SOH, its text and CR; anything outside a frame is ignored.
void PtyController::take(std::uint8_t byte) {
    // SOH restarts a frame and drops any partial text. For example, 01 'A' 01 'B' 0D answers only
    // "B".
    if (byte == kStartOfHeader) {
        in_frame_ = true;
        frame_.clear();
    } else if (in_frame_ && byte == kCarriageReturn) {
        in_frame_ = false;
        // frame_ is cleared after the move because a moved-from string has no guaranteed contents.
        answer(std::move(frame_));
        frame_.clear();
    } else if (in_frame_) {
        frame_.push_back(static_cast<char>(byte));
    }
}

void PtyController::answer(std::string text) {
    {
        std::lock_guard held(write_mutex_);
        // The reply is written before the command is recorded, so a command that wait_for_command
        // finds has already been answered. The two locks are never held together.
        write_all(kSuccessReply);
    }
    {
        std::lock_guard held(mutex_);
        commands_.push_back(std::move(text));
    }
    // Notifies after releasing mutex_, and every waiter rechecks its own text.
    answered_.notify_all();
}

}  // namespace qvx::bench
