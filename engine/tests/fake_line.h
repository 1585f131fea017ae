// Test helper: a serial line on virtual time with a scripted controller at its far end. It
// plays SerialPort and ProtocolClock for a ControllerLink, ticks the engine every 55 virtual
// ms, and records every port operation.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/error_log.h"
#include "engine/protocol_clock.h"
#include "engine/serial_port.h"
#include "engine/touch_engine.h"

namespace engine::testing {

inline constexpr PortStatus kFakeFailure = static_cast<PortStatus>(0xC0000185);  // I/O error

class FakeLine final : public SerialPort, public ProtocolClock {
  public:
    // The controller at the far end answers a command only when the host's line format is its
    // own; by default it answers "0" at format 1.
    struct Controller {
        int format = 1;                              // 0: never answers
        std::map<std::string, std::string> replies;  // reply text per command; default "0"
        bool switches_on_pn81 = true;                // "PN81" moves it to format 1
        std::uint64_t reply_delay_ms = 5;
    };

    explicit FakeLine(TouchEngine* engine = nullptr) : engine_(engine) {}

    Controller controller;

    // Operations whose record starts with prefix fail with the given status.
    void fail(std::string prefix, PortStatus status = kFakeFailure) {
        failures_.emplace_back(std::move(prefix), status);
    }
    // Bytes that arrive from the controller now.
    void receive(const std::vector<std::uint8_t>& bytes);
    // The outstanding read ends with a failure, as a port that went away ends it.
    void fail_read(PortStatus status = kFakeFailure);

    const std::vector<std::string>& ops() const { return ops_; }
    std::vector<std::string> ops_starting(const std::string& prefix) const;
    void clear_ops() { ops_.clear(); }
    std::uint64_t time_ms() const { return now_ms_; }
    int host_format() const;

    // SerialPort.
    PortStatus open(std::string_view port_name) override;
    void close() override { record("close"); }
    PortStatus set_timeouts(const SerialTimeouts& t) override;
    PortStatus set_baud_rate(std::uint32_t baud_rate) override;
    PortStatus set_line_control(const LineControl& line) override;
    std::optional<std::uint32_t> queued_count() override;
    PortStatus read(std::span<std::uint8_t> buffer, PortClient& client) override;
    PortStatus write(std::span<const std::uint8_t> bytes) override;
    PortStatus purge_receive() override { return record("purge"); }
    void cancel_read() override;
    void queue_deferred_read(PortClient& client) override { deferred_.push_back(&client); }

    // ProtocolClock.
    std::uint64_t now_ms() override { return now_ms_; }
    void sleep_ms(std::uint32_t ms) override { advance(ms); }

    void advance(std::uint64_t ms);

  private:
    struct PendingRead {
        std::span<std::uint8_t> buffer;
        PortClient* client;
    };
    struct Scheduled {
        std::uint64_t at_ms;
        std::vector<std::uint8_t> bytes;
    };

    PortStatus record(const std::string& op);
    void answer(const std::string& command);
    void settle();

    TouchEngine* engine_;
    std::uint64_t now_ms_ = 0;
    std::vector<std::string> ops_;
    std::vector<std::pair<std::string, PortStatus>> failures_;
    LineControl line_{};
    std::deque<std::uint8_t> rx_;
    std::vector<Scheduled> scheduled_;
    std::optional<PendingRead> read_;
    std::deque<PortClient*> deferred_;
};

// Records error-log entries as "E0070005 COM1".
class RecordingLog final : public ErrorLog {
  public:
    void write_entry(LogCode code, std::string_view insertion) override;
    std::vector<std::string> entries;
};

}  // namespace engine::testing
