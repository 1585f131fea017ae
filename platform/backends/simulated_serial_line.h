// A serial line to a device model in the same process, on the clock: every character the host
// writes reaches the device one character time after the previous one (10, 11 or 12 bit times
// at the host's rate, start and stop bits included), and the device's characters reach the host
// spread over the time they took on the wire. Formats are judged at each end, so a port set to
// another rate or format than the device meets garbled characters, as on a real line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/line_device.h"
#include "platform/backends/serial_line.h"
#include "platform/base/clock.h"
#include "platform/base/timer_queue.h"

namespace qvx::backends {

class SimulatedSerialLine final : public SerialLine, private LineDeviceSink {
  public:
    // The device must outlive the line.
    SimulatedSerialLine(Clock& clock, LineDevice& device);
    ~SimulatedSerialLine() override;
    SimulatedSerialLine(const SimulatedSerialLine&) = delete;
    SimulatedSerialLine& operator=(const SimulatedSerialLine&) = delete;

    std::string name() const override;

    // Binds the device; from now on what it sends reaches the handler.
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

    // Always pending for a non-empty write: done follows once the last character is on the
    // wire (or the write is purged).
    BackendResult write(std::span<const std::uint8_t> bytes, WriteDone done) override;
    // Transmit bits end the writes not yet sent. Received characters are handed up as they
    // arrive, so a receive purge finds nothing held here.
    void purge(std::uint32_t mask) override;

  private:
    struct PendingWrite {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        WriteDone done;
    };
    struct Arrival {
        Nanos at;
        std::uint8_t byte;
    };
    struct SendRun {
        Nanos start;
        std::size_t characters;
        LineFormat format;
    };
    struct FinishedWrite {
        WriteDone done;
        NTSTATUS status;
        std::size_t sent;
    };

    // LineDeviceSink.
    void transmit(std::span<const std::uint8_t> received, std::size_t sent_count,
                  const LineFormat& sent_at) override;
    LineFormat host_format() const override;

    LineFormat format_locked() const;
    void schedule_send_locked(Nanos now);
    void send_one();
    void schedule_arrival_locked();
    void arrive();
    void take_writes_locked(std::vector<FinishedWrite>& finished);

    Clock& clock_;
    LineDevice& device_;
    mutable std::mutex mutex_;  // guards everything below
    SerialLineSettings settings_;
    bool open_ = false;
    std::deque<PendingWrite> writes_;
    std::optional<TimerQueue::TimerId> send_timer_;
    std::optional<SendRun> send_run_;
    Nanos receive_busy_until_{0};  // when the device's last character ends on the wire
    std::deque<Arrival> arrivals_;
    std::optional<TimerQueue::TimerId> arrival_timer_;

    // Held while the handler runs, so that close() returns only once no call is under way.
    std::mutex handler_mutex_;
    ReceiveHandler on_receive_;  // guarded by handler_mutex_

    TimerQueue timers_;  // last: stops before the state its callbacks use goes away
};

}  // namespace qvx::backends
