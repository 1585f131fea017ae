// The tty line: open and close, settings, writes and the reader thread.
#include "platform/backends/tty_serial_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/backends/termios_mapping.h"
#include "platform/base/log.h"

namespace qvx::backends {
namespace {

// Drives a serial device through a tty descriptor. open claims the port exclusively, saves its
// termios, applies the settings and starts a reader thread, which polls the tty together with an
// eventfd used to wake it. Each setter builds a candidate copy of the settings, checks it through
// MakeTermios and applies it when open, and only then replaces settings_, so a refused change
// leaves both untouched. Writes go straight to the non-blocking tty, and whatever does not fit
// waits in pending_ until the reader sends it on POLLOUT. Completion callbacks are gathered under
// mutex_ and run after it is released.
constexpr std::string_view kComponent = "tty line";

// ENXIO counts as not found, alongside ENOENT and ENODEV; any errno not listed becomes
// STATUS_UNSUCCESSFUL.
NTSTATUS OpenStatus(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return STATUS_OBJECT_NAME_NOT_FOUND;
        case EACCES:
        case EPERM:
            return STATUS_ACCESS_DENIED;
        case EBUSY:
            return STATUS_SHARING_VIOLATION;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Writes what the tty takes without blocking; the count written, or -1 on an error other than
// a full buffer (errno tells which).
ssize_t WriteSome(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN) {
            return -1;
        } else {
            // EAGAIN or a zero-byte write means the tty is full: if 300 of 1000 bytes went in, 300
            // comes back and the caller queues the rest.
            break;
        }
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

TtySerialLine::TtySerialLine(std::string path) : path_(std::move(path)) {}

TtySerialLine::~TtySerialLine() {
    close();
}

// The message starts with the port path, and strerror of error is appended only when error is
// nonzero.
BackendResult TtySerialLine::failure(NTSTATUS status, const std::string& what, int error) const {
    std::string message = path_ + ": " + what;
    if (error != 0) message += ": " + std::string(std::strerror(error));
    return BackendResult::Failure(status, std::move(message));
}

BackendResult TtySerialLine::open(ReceiveHandler on_receive) {
    std::lock_guard held(mutex_);
    // This check comes before on_receive_ is replaced, so a refused second open leaves the running
    // reader's handler alone.
    if (fd_ >= 0) return failure(STATUS_SHARING_VIOLATION, "already open", 0);
    on_receive_ = std::move(on_receive);
    if (auto result = open_locked(); !result.ok()) {
        on_receive_ = nullptr;
        return result;
    }
    stopping_ = false;
    // The thread starts while mutex_ is still held, and read_loop locks it first thing, so the
    // reader begins only after open returns.
    reader_ = std::thread([this] { read_loop(); });
    return BackendResult::Success();
}

BackendResult TtySerialLine::open_locked() {
    // O_NONBLOCK lets WriteSome and receive_available stop on EAGAIN instead of blocking while
    // mutex_ is held.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(OpenStatus(errno), "cannot open", errno);
    termios original{};
    // A tcgetattr failure on an open descriptor is taken to mean the path is not a terminal, such
    // as a regular file.
    if (::tcgetattr(fd, &original) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(STATUS_OBJECT_TYPE_MISMATCH, "not a terminal", error);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        return failure(STATUS_INSUFFICIENT_RESOURCES, "no event descriptor", error);
    }
    // Other programs of the machine may not open the port while the suite holds it.
    ::ioctl(fd, TIOCEXCL);
    // The members are set only after every earlier step has passed; release_locked undoes them if
    // the settings are refused.
    fd_ = fd;
    wake_fd_ = wake;
    original_ = original;
    // Settings chosen while the line was closed take effect here; a refused rate closes the port
    // again.
    if (auto result = apply_termios_locked(settings_); !result.ok()) {
        release_locked();
        return result;
    }
    request_low_latency_locked();
    // A modem line failure only logs a warning, and open still succeeds.
    if (auto result = apply_modem_lines_locked(settings_); !result.ok()) {
        Log(LogLevel::Warning, kComponent, result.message);
    }
    return BackendResult::Success();
}

void TtySerialLine::request_low_latency_locked() {
    // Best effort: a driver without TIOCGSERIAL, or one that refuses the flag, only leads to a
    // debug log.
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0) {
        Log(LogLevel::Debug, kComponent, path_ + ": no serial driver settings (low latency)");
        return;
    }
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd_, TIOCSSERIAL, &serial) != 0) {
        Log(LogLevel::Debug, kComponent, path_ + ": low-latency mode refused");
    }
}

void TtySerialLine::close() {
    // The reader is moved out under the lock and joined outside it, because each turn of read_loop
    // takes mutex_ and would never get it while close held it.
    std::thread reader;
    {
        std::lock_guard held(mutex_);
        // A second close returns here, so an explicit close followed by the destructor does
        // nothing more.
        if (fd_ < 0) return;
        stopping_ = true;
        wake_reader();
        reader = std::move(reader_);
    }
    reader.join();
    Finished cancelled;
    {
        std::lock_guard held(mutex_);
        // Pending writes are cancelled after the join, when no reader can finish one any more, and
        // their callbacks run only after mutex_ is released.
        cancel_pending_locked(cancelled);
        ::tcsetattr(fd_, TCSANOW, &original_);
        release_locked();
        on_receive_ = nullptr;
    }
    run_finished(cancelled);
}

// Callers hold mutex_ while no reader runs; setting -1 is what is_open and the other methods test
// for.
void TtySerialLine::release_locked() {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(wake_fd_);
    fd_ = -1;
    wake_fd_ = -1;
}

bool TtySerialLine::is_open() const {
    std::lock_guard held(mutex_);
    return fd_ >= 0;
}

SerialLineSettings TtySerialLine::settings() const {
    std::lock_guard held(mutex_);
    return settings_;
}

BackendResult TtySerialLine::set_baud_rate(std::uint32_t baud_rate) {
    std::lock_guard held(mutex_);
    // change_locked checks and applies the copy, and settings_ changes only if that succeeds.
    SerialLineSettings candidate = settings_;
    candidate.baud_rate = baud_rate;
    return change_locked(candidate);
}

BackendResult TtySerialLine::set_line_control(const LineControl& line_control) {
    std::lock_guard held(mutex_);
    SerialLineSettings candidate = settings_;
    candidate.line_control = line_control;
    return change_locked(candidate);
}

BackendResult TtySerialLine::set_dtr(bool on) {
    std::lock_guard held(mutex_);
    SerialLineSettings candidate = settings_;
    candidate.dtr = on;
    return change_locked(candidate);
}

BackendResult TtySerialLine::set_rts(bool on) {
    std::lock_guard held(mutex_);
    SerialLineSettings candidate = settings_;
    candidate.rts = on;
    return change_locked(candidate);
}

// The DTR and RTS control modes of the hand flow raise or drop those lines, as on the platform;
// the handshake modes leave them to the flow control.
BackendResult TtySerialLine::set_hand_flow(const HandFlow& hand_flow) {
    std::lock_guard held(mutex_);
    SerialLineSettings candidate = settings_;
    candidate.hand_flow = hand_flow;
    // A DTR mode equal to kDtrControl raises dtr and 0 drops it; any other value under kDtrMask
    // leaves dtr as it was. RTS follows the same pattern from flow_replace.
    const std::uint32_t dtr_mode = hand_flow.control_handshake & HandFlow::kDtrMask;
    if (dtr_mode == HandFlow::kDtrControl) candidate.dtr = true;
    if (dtr_mode == 0) candidate.dtr = false;
    const std::uint32_t rts_mode = hand_flow.flow_replace & HandFlow::kRtsMask;
    if (rts_mode == HandFlow::kRtsControl) candidate.rts = true;
    if (rts_mode == 0) candidate.rts = false;
    return change_locked(candidate);
}

BackendResult TtySerialLine::set_chars(const SpecialChars& chars) {
    std::lock_guard held(mutex_);
    SerialLineSettings candidate = settings_;
    candidate.chars = chars;
    return change_locked(candidate);
}

// The tty keeps buffers of its own; the sizes are kept for reading back, and the driver's input
// queue grows to the input size.
BackendResult TtySerialLine::set_queue_sizes(const QueueSizes& sizes) {
    std::lock_guard held(mutex_);
    // Nothing reaches the tty and nothing is checked, so this succeeds whether the line is open or
    // not.
    settings_.queue_sizes = sizes;
    return BackendResult::Success();
}

BackendResult TtySerialLine::change_locked(const SerialLineSettings& candidate) {
    termios t{};
    // The mapping is tried on a scratch termios, so an unmappable value is refused even while the
    // line is closed.
    if (auto result = MakeTermios(candidate, t); !result.ok()) {
        return BackendResult::Failure(result.status, path_ + ": " + result.message);
    }
    if (fd_ >= 0) {
        if (auto result = apply_termios_locked(candidate); !result.ok()) return result;
        if (auto result = apply_modem_lines_locked(candidate); !result.ok()) return result;
    }
    settings_ = candidate;
    return BackendResult::Success();
}

BackendResult TtySerialLine::apply_termios_locked(const SerialLineSettings& settings) {
    termios before{};
    if (::tcgetattr(fd_, &before) != 0) return failure(STATUS_IO_DEVICE_ERROR, "tcgetattr", errno);
    // Starting from the port's current attributes keeps any bits MakeTermios does not set as the
    // port has them.
    termios wanted = before;
    if (auto result = MakeTermios(settings, wanted); !result.ok()) {
        return BackendResult::Failure(result.status, path_ + ": " + result.message);
    }
    if (::tcsetattr(fd_, TCSANOW, &wanted) != 0) {
        return failure(STATUS_INVALID_PARAMETER, "tcsetattr", errno);
    }
    // The call succeeds when any part was taken; a port that cannot run at the rate keeps
    // another one, which would garble every byte.
    termios now{};
    // Only the output speed is read back. If a port asked for 115200 keeps 9600, the attributes
    // from before the call are restored and the call fails.
    if (::tcgetattr(fd_, &now) == 0 && cfgetospeed(&now) != cfgetospeed(&wanted)) {
        ::tcsetattr(fd_, TCSANOW, &before);
        return failure(STATUS_INVALID_PARAMETER,
                       "the port cannot run at " + std::to_string(settings.baud_rate) + " baud", 0);
    }
    return BackendResult::Success();
}

// DTR is set first, and a failure there means RTS is never tried.
BackendResult TtySerialLine::apply_modem_lines_locked(const SerialLineSettings& settings) {
    if (auto result = apply_modem_line_locked(TIOCM_DTR, settings.dtr); !result.ok()) {
        return result;
    }
    return apply_modem_line_locked(TIOCM_RTS, settings.rts);
}

BackendResult TtySerialLine::apply_modem_line_locked(int line, bool on) {
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return BackendResult::Success();
    // A pty has no modem lines; that is no error for the driver above.
    if (errno == ENOTTY || errno == EINVAL) return BackendResult::Success();
    return failure(STATUS_IO_DEVICE_ERROR, line == TIOCM_DTR ? "setting DTR" : "setting RTS",
                   errno);
}

BackendResult TtySerialLine::write(std::span<const std::uint8_t> bytes, WriteDone done) {
    std::lock_guard held(mutex_);
    if (fd_ < 0) return failure(STATUS_DEVICE_NOT_READY, "not open", 0);
    std::size_t sent = 0;
    // The tty is written directly only when nothing is queued, so new bytes never overtake queued
    // ones.
    if (pending_.empty()) {
        const ssize_t n = WriteSome(fd_, bytes);
        if (n < 0) return failure(STATUS_IO_DEVICE_ERROR, "write", errno);
        sent = static_cast<std::size_t>(n);
        if (sent == bytes.size()) return BackendResult::Success();
    }
    // The bytes are copied, so the caller's buffer may go once write returns; sent holds what the
    // direct write took, or 0 if other writes were already queued.
    pending_.push_back(
        {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sent, std::move(done)});
    wake_reader();  // so that it waits for room in the tty's buffer
    return BackendResult::Pending();
}

// Queued writes are sent in order, each from where it stopped. A partial send ends the loop until
// the next POLLOUT, and a finished write is moved to finished with its full count.
BackendResult TtySerialLine::send_pending_locked(Finished& finished) {
    while (!pending_.empty()) {
        PendingWrite& front = pending_.front();
        const auto rest = std::span(front.bytes).subspan(front.sent);
        const ssize_t n = WriteSome(fd_, rest);
        // A write error fails only the front write, reporting the bytes it had sent; later writes
        // stay queued.
        if (n < 0) {
            const int error = errno;
            finished.push_back({std::move(front.done), STATUS_IO_DEVICE_ERROR, front.sent});
            pending_.pop_front();
            return failure(STATUS_IO_DEVICE_ERROR, "write", error);
        }
        front.sent += static_cast<std::size_t>(n);
        if (front.sent < front.bytes.size()) break;
        finished.push_back({std::move(front.done), STATUS_SUCCESS, front.sent});
        pending_.pop_front();
    }
    return BackendResult::Success();
}

// Each queued write gets STATUS_CANCELLED with the bytes it had already sent; the callbacks are
// only collected here.
void TtySerialLine::cancel_pending_locked(Finished& finished) {
    for (PendingWrite& write : pending_) {
        finished.push_back({std::move(write.done), STATUS_CANCELLED, write.sent});
    }
    pending_.clear();
}

// Runs completions outside mutex_, so a callback may call back into the line; a write without a
// callback is skipped.
void TtySerialLine::run_finished(Finished& finished) {
    for (FinishedWrite& write : finished) {
        if (write.done) write.done(write.status, write.sent);
    }
}

void TtySerialLine::purge(std::uint32_t mask) {
    Finished cancelled;
    {
        std::lock_guard held(mutex_);
        if (fd_ < 0) return;
        // Either transmit flag discards the tty's output and cancels queued writes; the receive
        // flag discards only the tty's input, not what the handler already has.
        if (mask & (kPurgeTransmitAbort | kPurgeTransmitClear)) {
            ::tcflush(fd_, TCOFLUSH);
            cancel_pending_locked(cancelled);
        }
        if (mask & kPurgeReceiveClear) ::tcflush(fd_, TCIFLUSH);
    }
    run_finished(cancelled);
}

void TtySerialLine::wake_reader() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

// The reader thread: a plain thread blocked in poll on the tty and the wake-up descriptor. It
// hands received bytes to the handler and sends pending output when the tty has room.
void TtySerialLine::read_loop() {
    // After a hang-up or read error, line_up turns false and POLLIN is no longer requested; with
    // no output pending, the tty is left out of the poll entirely.
    bool line_up = true;
    for (;;) {
        bool want_output = false;
        {
            std::lock_guard held(mutex_);
            if (stopping_) return;
            // POLLOUT is requested only while a write is queued; a write queued later wakes the
            // poll through the eventfd and is seen on the next turn.
            want_output = !pending_.empty();
        }
        const short events =
            static_cast<short>((line_up ? POLLIN : 0) | (want_output ? POLLOUT : 0));
        // A descriptor left out of the poll cannot report a hang-up over and over.
        std::array<pollfd, 2> fds{{{wake_fd_, POLLIN, 0}, {events ? fd_ : -1, events, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            Log(LogLevel::Error, kComponent, failure(STATUS_UNSUCCESSFUL, "poll", errno).message);
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // One read resets the eventfd counter, however many wake-ups came in between.
            [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
        }
        // A hang-up or error is handled as a read, so receive_available can see the end and clear
        // line_up.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) line_up = receive_available();
        if (fds[1].revents & POLLOUT) {
            Finished finished;
            {
                std::lock_guard held(mutex_);
                // A write error is only logged here; the failed write's callback still runs below
                // with STATUS_IO_DEVICE_ERROR.
                if (auto result = send_pending_locked(finished); !result.ok()) {
                    Log(LogLevel::Error, kComponent, result.message);
                }
            }
            run_finished(finished);
        }
    }
}

// Reads until the tty is empty and calls the handler on this thread without holding mutex_; it
// returns false only on end of file or on a read error other than EAGAIN or EINTR.
bool TtySerialLine::receive_available() {
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            on_receive_(std::span(buffer.data(), static_cast<std::size_t>(n)));
            // A short read took all there was; the next poll tells when more arrives, which
            // saves the read that would only say so.
            if (static_cast<std::size_t>(n) < buffer.size()) return true;
            continue;
        }
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0 && errno == EINTR) continue;
        // read returned 0 or failed; errno is added to the message only when read failed.
        const std::string what = n == 0 ? "line hung up" : "read failed";
        Log(LogLevel::Warning, kComponent,
            failure(STATUS_IO_DEVICE_ERROR, what, n < 0 ? errno : 0).message);
        return false;
    }
}

}  // namespace qvx::backends
