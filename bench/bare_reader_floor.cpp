// The bare reader: poll, read, decode.
#include "bench/bare_reader_floor.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "engine/params/config_builder.h"
#include "engine/params/parameter_set.h"

namespace qvx::bench {
namespace {

// Beeps and diagnostics are dropped, so only decoding and the pointer count in OnPointer cost
// anything per report.
void NoBeep(void*, std::uint32_t, std::uint32_t) {}
void NoDiagnostic(void*, engine::Diagnostic) {}

}  // namespace

// Opens the paths in order. On the first failure it closes every port opened so far and returns
// nullptr with the message in `error`. An empty list gives a floor whose reader polls only the
// wake-up descriptor.
std::unique_ptr<BareReaderFloor> BareReaderFloor::Open(const std::vector<std::string>& paths,
                                                       std::string& error) {
    std::vector<Port> ports;
    // Captures `ports` by reference, so it closes whatever has been pushed when it runs.
    const auto close_all = [&] {
        for (const Port& port : ports)
            ::close(port.fd);
    };
    for (const std::string& path : paths) {
        // Non-blocking, so a read that finds nothing returns at once instead of stalling the loop.
        // O_NOCTTY keeps the pty from becoming the process's controlling terminal.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            close_all();
            return nullptr;
        }
        // Raw mode lets bytes reach read() as they arrive, with no line editing, echo or
        // translation.
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
        ports.push_back({fd, std::make_unique<engine::TouchEngine>()});
    }
    // The destructor writes to this descriptor to get the reader out of its endless poll.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        error = std::string("no event descriptor: ") + std::strerror(errno);
        close_all();
        return nullptr;
    }
    // The constructor is private, which is why this uses `new` rather than make_unique.
    return std::unique_ptr<BareReaderFloor>(new BareReaderFloor(std::move(ports), wake));
}

// Each engine gets the driver's default settings, as a touchscreen with no values of its own.
BareReaderFloor::BareReaderFloor(std::vector<Port> ports, int wake)
    : ports_(std::move(ports)), wake_(wake) {
    // One configuration built from an empty parameter set serves every engine.
    const engine::EngineConfig config = engine::BuildSerialEngineConfig(engine::ParameterSet{});
    for (Port& port : ports_)
        port.engine->set_up({this, OnPointer, NoBeep, NoDiagnostic, nullptr}, config);
    // The thread starts only after every engine is set up. From here on, only the reader touches
    // ports_.
    reader_ = std::thread([this] { read_loop(); });
    // Reads the clock ID only after the thread exists, so it needs a running thread.
    pthread_getcpuclockid(reader_.native_handle(), &cpu_clock_);
}

BareReaderFloor::~BareReaderFloor() {
    const std::uint64_t one = 1;
    // Makes the eventfd readable, so the reader returns. The join comes before any close, so the
    // reader never polls a closed descriptor.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    reader_.join();
    for (const Port& port : ports_)
        ::close(port.fd);
    ::close(wake_);
}

void BareReaderFloor::OnPointer(void* user, engine::PointerType, std::uint32_t, std::uint16_t,
                                std::uint16_t) {
    // Relaxed ordering is enough because the count orders no other data.
    static_cast<BareReaderFloor*>(user)->records_.fetch_add(1, std::memory_order_relaxed);
}

// The wake-up descriptor (first in the poll set) ends the loop.
void BareReaderFloor::read_loop() {
    // The wake-up descriptor sits at index 0, so poll entry i belongs to ports_[i - 1].
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    for (const Port& port : ports_)
        fds.push_back({port.fd, POLLIN, 0});
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        // An interrupted poll goes round again; any other failure ends the loop.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        // A wake-up ends the loop even when ports still have bytes waiting.
        if (fds[0].revents & POLLIN) return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // Reads at most 256 bytes; any rest stays queued and poll reports it again. A result
            // of 0 or -1 is skipped.
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                ports_[i - 1].engine->decode(std::span(buffer.data(), static_cast<std::size_t>(n)));
            }
        }
    }
}

}  // namespace qvx::bench
