// Puts a simulated serial device behind a pseudo-terminal, so that programs talk to it through a
// real tty. The device is bound to the line when a program first opens the pty (watched through
// inotify), as a controller is first heard when a host opens its port; what the device sends
// before then is lost, as on a line nobody listens to. The host side's line settings are read from
// the terminal settings the host put on the pty (tcgetattr on the master reports the slave's
// settings on Linux); characters are garbled when they differ from the device's. Runs on real time:
// a reader thread waits in poll() (real I/O, not on a clock).
//
// Fallback: a pty carries no bits, only the settings a program stored; a program that sets its
// rate and format after writing, or not at all, is judged by whatever is stored when its bytes
// are read. The slave starts raw at the device's own settings, so a program that never sets
// them talks to the device unhindered; with follow_termios off the settings are ignored and the
// two sides always match.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "sim/garbling.h"
#include "sim/serial_device.h"

namespace sim {

// What a receiving tty makes of characters with errors, by its input flags: without parity
// checking (INPCK) every character passes as it came; with it, an errored one is dropped
// (IGNPAR), marked as 0xFF 0x00 c (PARMRK, which also doubles a valid 0xFF), or read as 0x00.
struct TtyInputFlags {
    bool check_parity = false;   // INPCK
    bool ignore_errors = false;  // IGNPAR
    bool mark_errors = false;    // PARMRK
};
std::vector<std::uint8_t> TtyDelivery(const std::vector<ReceivedByte>& received,
                                      const TtyInputFlags& flags);

class PtyBinding final : private ByteSink {
  public:
    struct Options {
        bool follow_termios = true;
    };

    // Opens a pty pair and starts serving, attaching the device when a program first opens the
    // pty (at once where opens cannot be watched); nothing and a message in `error` when the pty
    // cannot be made.
    static std::unique_ptr<PtyBinding> Open(SerialDevice& device, qvx::Clock& clock,
                                            Options options, std::string& error);
    ~PtyBinding();  // detaches the device, stops the reader, closes the pty
    PtyBinding(const PtyBinding&) = delete;
    PtyBinding& operator=(const PtyBinding&) = delete;

    // The path a program opens, such as /dev/pts/3.
    const std::string& slave_path() const { return slave_path_; }
    // Characters read from the host so far; guarded by the clock's lock (for wait predicates).
    std::uint64_t received_count_locked() const { return received_count_; }

  private:
    PtyBinding(SerialDevice& device, qvx::Clock& clock, Options options, int master, int slave,
               int open_watch, std::string path);
    // Called from the device's clock thread with the device's lock held: must not call back
    // into the device.
    void transmit(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) override;
    void read_loop();
    // True once a program has opened the pty since the watch began.
    bool opened_by_a_program();
    // The settings the host stored on the pty, or `device` (the device's own) when not followed.
    LineSettings host_settings(TtyInputFlags* flags, const LineSettings& device) const;

    SerialDevice& device_;
    qvx::Clock& clock_;
    Options options_;
    std::uint64_t received_count_ = 0;
    int master_ = -1;
    int slave_ = -1;       // kept open so that the master never sees a hang-up between programs
    int open_watch_ = -1;  // inotify on the slave's path until the first open; reader thread only
    std::string slave_path_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace sim
