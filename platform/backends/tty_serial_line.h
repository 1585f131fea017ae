// A serial line on a Linux tty (a real port such as /dev/ttyS0, /dev/ttyUSB0 or a
// /dev/serial/by-id name, or a pty in tests) through termios: raw mode, settings mapped to
// termios, received bytes read by a thread of the line's own driven by poll.
//
// The path comes from the machine's configuration and nowhere else; a path that is not a
// terminal is refused, so that a configuration mistake cannot turn a port into a file.
#pragma once

#include <termios.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/serial_line.h"

namespace qvx::backends {

class TtySerialLine final : public SerialLine {
  public:
    explicit TtySerialLine(std::string path);
    ~TtySerialLine() override;
    TtySerialLine(const TtySerialLine&) = delete;
    TtySerialLine& operator=(const TtySerialLine&) = delete;

    std::string name() const override { return path_; }

    // Opens the tty (O_NOCTTY | O_NONBLOCK), keeps its termios to put back on close, applies the
    // settings, asks for low-latency mode (USB adapters otherwise hold received bytes for up to
    // 16 ms) and starts the reader thread.
    BackendResult open(ReceiveHandler on_receive) override;
    void close() override;
    bool is_open() const override;

    BackendResult set_baud_rate(std::uint32_t baud_rate) override;
    BackendResult set_line_control(const LineControl& line_control) override;
    BackendResult set_dtr(bool on) override;
    BackendResult set_rts(bool on) override;
    BackendResult set_hand_flow(const HandFlow& hand_flow) override;
    BackendResult set_chars(const SpecialChars& chars) override;
    BackendResult set_queue_sizes(const QueueSizes& sizes) override;
    SerialLineSettings settings() const override;

    BackendResult write(std::span<const std::uint8_t> bytes, WriteDone done) override;
    void purge(std::uint32_t mask) override;

  private:
    struct PendingWrite {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        WriteDone done;
    };
    struct FinishedWrite {
        WriteDone done;
        NTSTATUS status;
        std::size_t sent;
    };
    using Finished = std::vector<FinishedWrite>;

    // With mutex_ held: validates the candidate settings, applies them when open, keeps them.
    BackendResult change_locked(const SerialLineSettings& candidate);
    BackendResult apply_termios_locked(const SerialLineSettings& settings);
    BackendResult apply_modem_lines_locked(const SerialLineSettings& settings);
    BackendResult apply_modem_line_locked(int line, bool on);
    BackendResult open_locked();
    void release_locked();
    void cancel_pending_locked(Finished& finished);
    static void run_finished(Finished& finished);
    void request_low_latency_locked();
    // Sends what the tty takes now; finished writes are moved to finished.
    BackendResult send_pending_locked(Finished& finished);
    void wake_reader();
    void read_loop();
    bool receive_available();  // false once the line has hung up
    BackendResult failure(NTSTATUS status, const std::string& what, int error) const;

    const std::string path_;
    mutable std::mutex mutex_;
    SerialLineSettings settings_;  // guarded by mutex_
    int fd_ = -1;
    int wake_fd_ = -1;
    termios original_{};
    ReceiveHandler on_receive_;
    std::deque<PendingWrite> pending_;  // guarded by mutex_
    bool stopping_ = false;             // guarded by mutex_
    std::thread reader_;
};

}  // namespace qvx::backends
