// The pty binding: a pty pair, a reader thread feeding the device, and the device's output
// written to the master as the host's UART would have received it.
#include "sim/pty_binding.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

struct SpeedEntry {
    speed_t code;
    std::uint32_t baud;
};
// Maps termios speed codes to baud numbers in both directions; a code not listed reads as 0 and a
// baud not listed is set as B9600.
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

// 0 means no entry, which includes B0; host_settings then uses the device's baud instead.
std::uint32_t BaudOf(speed_t code) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.code == code) return entry.baud;
    }
    return 0;
}

// An unlisted baud, such as 250000, opens the slave at 9600.
speed_t SpeedOf(std::uint32_t baud) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud == baud) return entry.code;
    }
    return B9600;
}

// Only the output speed is read. Any size other than CS5, CS6 or CS7 is taken as 8 data bits.
LineSettings FromTermios(const termios& t) {
    LineSettings settings;
    settings.baud = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            settings.data_bits = 5;
            break;
        case CS6:
            settings.data_bits = 6;
            break;
        case CS7:
            settings.data_bits = 7;
            break;
        default:
            settings.data_bits = 8;
            break;
    }
    // PARODD counts only when PARENB is set; without PARENB the line has no parity whatever PARODD
    // holds.
    settings.parity = (t.c_cflag & PARENB) == 0   ? Parity::kNone
                      : (t.c_cflag & PARODD) != 0 ? Parity::kOdd
                                                  : Parity::kEven;
    settings.stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return settings;
}

// Raw at the device's settings: what a host that never changes them finds.
void MakeRaw(int fd, const LineSettings& settings) {
    // If the attributes cannot be read, the slave is left as it is and no error is reported.
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    // The four format bits are cleared after cfmakeraw and then set from the settings; E71, for
    // example, ends as CS7 with PARENB and without PARODD.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= settings.data_bits == 7 ? CS7 : CS8;
    if (settings.parity != Parity::kNone) t.c_cflag |= PARENB;
    if (settings.parity == Parity::kOdd) t.c_cflag |= PARODD;
    if (settings.stop_bits == 2) t.c_cflag |= CSTOPB;
    cfsetispeed(&t, SpeedOf(settings.baud));
    cfsetospeed(&t, SpeedOf(settings.baud));
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

// Follows the termios input flags. Without INPCK every byte passes as received. With it, a good
// 0xFF is doubled under PARMRK, and a byte with a framing or parity error is dropped under IGNPAR
// (checked before PARMRK), becomes 0xFF 0x00 byte under PARMRK, or otherwise becomes a single
// 0x00.
std::vector<std::uint8_t> TtyDelivery(const std::vector<ReceivedByte>& received,
                                      const TtyInputFlags& flags) {
    std::vector<std::uint8_t> out;
    for (const ReceivedByte& byte : received) {
        const bool bad = byte.framing_error || byte.parity_error;
        if (!flags.check_parity) {
            out.push_back(byte.value);
        } else if (!bad) {
            if (flags.mark_errors && byte.value == 0xFF) out.push_back(0xFF);
            out.push_back(byte.value);
        } else if (flags.ignore_errors) {
            continue;
        } else if (flags.mark_errors) {
            out.insert(out.end(), {0xFF, 0x00, byte.value});
        } else {
            out.push_back(0x00);
        }
    }
    return out;
}

std::unique_ptr<PtyBinding> PtyBinding::Open(SerialDevice& device, qvx::Clock& clock,
                                             Options options, std::string& error) {
    // The master is nonblocking, so read_loop's reads and transmit's writes return at once instead
    // of waiting; on every failure below the master is closed, the error text set and null
    // returned.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot make a pty: ") + std::strerror(errno);
        if (master >= 0) close(master);
        return nullptr;
    }
    char path[128];
    if (ptsname_r(master, path, sizeof path) != 0) {
        error = std::string("cannot name the pty: ") + std::strerror(errno);
        close(master);
        return nullptr;
    }
    // The binding keeps its own slave descriptor open and gives it the device's line format, so a
    // host that never calls tcsetattr finds that format.
    const int slave = open(path, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        close(master);
        return nullptr;
    }
    MakeRaw(slave, device.line_settings());
    // Watched after our own open, so that only a program's open counts.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without a working watch, watch stays -1 and the constructor attaches the device at once
    // instead of waiting for a program's open.
    if (watch >= 0 && inotify_add_watch(watch, path, IN_OPEN) < 0) {
        close(watch);
        watch = -1;
    }
    return std::unique_ptr<PtyBinding>(
        new PtyBinding(device, clock, options, master, slave, watch, path));
}

PtyBinding::PtyBinding(SerialDevice& device, qvx::Clock& clock, Options options, int master,
                       int slave, int open_watch, std::string path)
    : device_(device),
      clock_(clock),
      options_(options),
      master_(master),
      slave_(slave),
      open_watch_(open_watch),
      slave_path_(std::move(path)) {
    // With no watch the device is attached here; otherwise read_loop attaches it on the first open
    // by another program.
    if (open_watch_ < 0) device_.attach(this);
    // The thread starts last, once every member is set, because read_loop reads them as soon as it
    // runs.
    reader_ = std::thread([this] { read_loop(); });
}

// The reader stops first, so it cannot attach the device again after the detach.
PtyBinding::~PtyBinding() {
    // read_loop checks stopping_ after each poll, which times out after 100 ms, so the join does
    // not hang on an idle line.
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    device_.attach(nullptr);
    // Descriptors are closed only after the join, so the reader never uses one that is closed.
    if (open_watch_ >= 0) close(open_watch_);
    close(slave_);
    close(master_);
}

// With follow_termios off, or when the master's attributes cannot be read, the device's settings
// passed in are returned and flags is left untouched.
LineSettings PtyBinding::host_settings(TtyInputFlags* flags, const LineSettings& device) const {
    termios t{};
    if (!options_.follow_termios || tcgetattr(master_, &t) != 0) return device;
    // Only transmit asks for the input flags; read_loop passes null.
    if (flags != nullptr) {
        flags->check_parity = (t.c_iflag & INPCK) != 0;
        flags->ignore_errors = (t.c_iflag & IGNPAR) != 0;
        flags->mark_errors = (t.c_iflag & PARMRK) != 0;
    }
    LineSettings settings = FromTermios(t);
    if (settings.baud == 0) settings.baud = device.baud;  // B0 or unknown
    return settings;
}

// Drains every pending event from the nonblocking watch into a buffer of eight events; true if at
// least one read succeeded.
bool PtyBinding::opened_by_a_program() {
    alignas(inotify_event) char events[sizeof(inotify_event) * 8];
    bool opened = false;
    while (read(open_watch_, events, sizeof events) > 0)
        opened = true;
    return opened;
}

// The open watch is read before the master, so a program's first characters find the device
// attached.
void PtyBinding::read_loop() {
    std::uint8_t buffer[512];
    while (!stopping_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {open_watch_, POLLIN, 0}};
        if (poll(fds, open_watch_ >= 0 ? 2 : 1, 100) <= 0) continue;  // wakes to see stopping_
        // The watch is closed and set to -1 after the first open, so the device is attached once
        // and later polls cover only the master.
        if (open_watch_ >= 0 && (fds[1].revents & POLLIN) != 0 && opened_by_a_program()) {
            close(open_watch_);
            open_watch_ = -1;
            device_.attach(this);
        }
        if ((fds[0].revents & POLLIN) == 0) continue;
        // A failed or empty read on the nonblocking master is skipped and the loop polls again.
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) continue;
        // The host's format is fetched for each chunk, so a program that changes its line format
        // affects the next bytes read.
        const LineSettings host = host_settings(nullptr, device_.line_settings());
        device_.receive(std::span(buffer, static_cast<std::size_t>(count)), host);
        clock_.update([&] { received_count_ += static_cast<std::uint64_t>(count); });
    }
}

// The bytes go through GarbleBytes with both the format they were sent at and the host's, and its
// result through TtyDelivery with the host's input flags.
void PtyBinding::transmit(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) {
    TtyInputFlags flags;
    // Not followed, the host's settings are the device's: the ones it sent at.
    const LineSettings host = host_settings(&flags, sent_at);
    const std::vector<std::uint8_t> delivered =
        TtyDelivery(GarbleBytes(bytes, sent_at, host), flags);
    // A host that does not read loses what its buffer cannot hold, as with a UART overrun.
    std::size_t done = 0;
    while (done < delivered.size()) {
        const ssize_t n = write(master_, delivered.data() + done, delivered.size() - done);
        // A write that returns 0 or fails, as when the nonblocking master is full, stops the loop
        // and the rest of the bytes are dropped.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace sim
