// The controller's side of a pty for the driver benchmarks: a thread answers every framed
// command the driver sends with the success reply, and the benchmark writes touch reports
// itself, learning when each write() returned.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvx::bench {

class PtyController {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Opens a pty pair (the slave raw, kept open so that the master never sees a hang-up) and
    // starts answering; nothing and a message in `error` when the pty cannot be made.
    static std::unique_ptr<PtyController> Open(std::string& error);
    ~PtyController();
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;

    // The path the serial driver opens, such as /dev/pts/3.
    const std::string& slave_path() const { return slave_path_; }

    // Writes the bytes on the master; the time right after the last write() returned.
    TimePoint write(std::span<const std::uint8_t> bytes);

    // Waits until a command with this text has been answered.
    bool wait_for_command(std::string_view text, std::chrono::milliseconds timeout);
    // The texts of the commands answered so far, in order.
    std::vector<std::string> commands() const;

    // The rate the driver put on the slave (tcgetattr on the master reports the slave's
    // settings); 0 when it is not one of the usual rates.
    std::uint32_t baud_rate() const;

    // The answering thread's CPU clock, so that its cost can be kept apart from the driver's.
    clockid_t responder_cpu_clock() const { return responder_clock_; }

  private:
    PtyController(int master, int slave, int wake, std::string path);
    void serve();
    void take(std::uint8_t byte);
    void answer(std::string text);
    void write_all(std::span<const std::uint8_t> bytes);

    int master_ = -1;
    int slave_ = -1;
    int wake_ = -1;
    std::string slave_path_;
    std::mutex write_mutex_;  // replies and reports never interleave on the line
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<std::string> commands_;  // guarded by mutex_
    std::string frame_;                  // the command being received (serving thread only)
    bool in_frame_ = false;              // serving thread only
    std::atomic<bool> stopping_{false};
    clockid_t responder_clock_{};
    std::thread responder_;
};

}  // namespace qvx::bench
