// The controller protocol on one serial port: line formats, the read loop that feeds the
// engine's decoder, the command exchange, the start-up handshake and the initialisation
// sequence. Both serial drivers run it over their own binding of SerialPort.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/command_table.h"
#include "engine/error_log.h"
#include "engine/protocol_clock.h"
#include "engine/serial_port.h"
#include "engine/touch_engine.h"

namespace engine {

// How the start-up handshake ended (the protocol's own numbers).
enum class HandshakeResult : int {
    found = 0,
    no_answer = -1,               // no answer at format 1 or 2
    no_answer_after_switch = -2,  // answered at format 2, silent after the switch to format 1
    format_failed = -5,           // format 1 could not be set
};

// Called (in the read's completion) when a read of the loop fails: the loop has stopped.
using ReadFailureHandler = void (*)(void* user);

class ControllerLink final : public PortClient {
  public:
    static constexpr std::size_t kReadBufferSize = 100;
    static constexpr int kFormatFailed = -100;
    static constexpr std::uint32_t kProbeBaudRate = 9600;
    static constexpr std::uint32_t kPollMs = 10;

    ControllerLink(SerialPort& port, ProtocolClock& clock, ErrorLog& log, TouchEngine& engine);
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Opens the port and sets format 1, first at 9600 baud and then at the given rate.
    PortStatus open(std::string_view port_name, std::uint32_t baud_rate);
    void close();
    bool is_open() const { return open_; }
    const std::string& port_name() const { return port_name_; }

    // Line format 1 (8N1), 2 (7N2), 3 (8N2) or 4 (7N1): time-outs zero, baud rate, line
    // control. 0, or -100 after logging the step that failed.
    int set_format(int format, std::uint32_t baud_rate);
    PortStatus set_baud_rate(std::uint32_t baud_rate);

    // Starts the read loop with a read of one byte.
    void start_reading();
    // Cancels the outstanding read and issues no more until the loop is started again (a
    // command session reads the port itself meanwhile).
    void stop_reading();
    bool reading() const { return reading_; }
    // The total read time-out that the loop's reads carry (0: none).
    void set_read_timeout_ms(std::uint32_t timeout_ms) { read_timeout_ms_ = timeout_ms; }
    bool read_outstanding() const { return read_outstanding_; }
    // Someone else set the port's time-outs (a command session's raw read): the loop sets its
    // own again before its next read.
    void forget_port_timeouts() { timeout_set_ms_.reset(); }

    // Sends a command and waits up to wait_ms for its framed reply in the buffer. 0 when the
    // reply arrived, -1 when the wait ran out, or the port's status when the write failed.
    std::int32_t send_command(std::string_view text, std::span<std::uint8_t> reply,
                              std::uint32_t wait_ms);
    // "Z": 0 when the controller answers "0", else -1.
    int probe();
    // Whether a controller answers; an error-log entry when none does.
    HandshakeResult handshake(std::uint32_t baud_rate);
    // The initialisation sequence for a pen mode; always 0.
    int initialise(std::uint32_t pen_mode);

    // The read loop stops at a read that fails (the port went away, or is no serial port),
    // logs it once per opening and tells the handler, instead of reading again at once.
    void set_read_failure_handler(ReadFailureHandler handler, void* user) {
        read_failure_handler_ = handler;
        read_failure_user_ = user;
    }

    // PortClient.
    void read_completed(PortStatus status, std::size_t count, bool cancelled) override;
    void deferred_read() override;

  private:
    // Read loop (read_loop.cc).
    void issue_read(std::size_t count);
    std::size_t next_read_count();
    void sync_read_timeout();
    void restart_read_for_reply();
    void read_failed();

    // Command exchange (command_exchange.cc).
    void wait_for_reply(std::uint32_t wait_ms);
    void abandon_exchange();

    // Start-up (controller_startup.cc).
    HandshakeResult find_controller(std::uint32_t baud_rate);
    void send_and_ignore(CommandId id);

    void log(LogCode code);
    void log_with_port(LogCode code);

    SerialPort& port_;
    ProtocolClock& clock_;
    ErrorLog& log_;
    TouchEngine& engine_;
    std::string port_name_;
    bool open_ = false;
    bool reading_ = false;  // the read loop runs
    bool read_outstanding_ = false;
    std::uint32_t read_timeout_ms_ = 0;
    std::optional<std::uint32_t> timeout_set_ms_;  // what the port last got, when known
    std::array<std::uint8_t, kReadBufferSize> read_buffer_{};
    bool read_failure_reported_ = false;  // since the port opened
    ReadFailureHandler read_failure_handler_ = nullptr;
    void* read_failure_user_ = nullptr;
};

}  // namespace engine
