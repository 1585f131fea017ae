// The port operations the controller protocol needs, as an abstract serial port that each
// driver binds to its system's serial service (and tests to a simulated line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine {

// A port status as the system's serial service returns it: zero or positive is success,
// negative is failure.
using PortStatus = std::int32_t;
inline constexpr PortStatus kPortSuccess = 0;
inline constexpr PortStatus kPortUnsuccessful = static_cast<PortStatus>(0xC0000001);
inline constexpr PortStatus kPortInvalidParameter = static_cast<PortStatus>(0xC000000D);
inline constexpr bool port_succeeded(PortStatus status) {
    return status >= 0;
}

// The five serial time-out values, in milliseconds. All zero: a read completes only when the
// requested count has arrived.
struct SerialTimeouts {
    std::uint32_t read_interval_ms = 0;
    std::uint32_t read_total_multiplier_ms = 0;
    std::uint32_t read_total_constant_ms = 0;
    std::uint32_t write_total_multiplier_ms = 0;
    std::uint32_t write_total_constant_ms = 0;
    friend bool operator==(const SerialTimeouts&, const SerialTimeouts&) = default;
};

// Data bits and stop bits; parity is always none.
struct LineControl {
    std::uint8_t data_bits = 8;
    std::uint8_t stop_bits = 1;
    friend bool operator==(const LineControl&, const LineControl&) = default;
};

// What the port calls back into: read completions and the deferred call that issues the next
// read (never from inside a completion, so that reissuing never nests).
class PortClient {
  public:
    virtual void read_completed(PortStatus status, std::size_t count, bool cancelled) = 0;
    virtual void deferred_read() = 0;

  protected:
    ~PortClient() = default;
};

class SerialPort {
  public:
    virtual PortStatus open(std::string_view port_name) = 0;
    virtual void close() = 0;
    virtual PortStatus set_timeouts(const SerialTimeouts& timeouts) = 0;
    virtual PortStatus set_baud_rate(std::uint32_t baud_rate) = 0;
    virtual PortStatus set_line_control(const LineControl& line) = 0;
    // Received bytes waiting in the port's input queue; nothing when the query fails.
    virtual std::optional<std::uint32_t> queued_count() = 0;
    // Starts an asynchronous read of buffer.size() bytes. On success the port later calls
    // client.read_completed once; on failure it never does.
    virtual PortStatus read(std::span<std::uint8_t> buffer, PortClient& client) = 0;
    // Writes a byte string; a write still in progress counts as success.
    virtual PortStatus write(std::span<const std::uint8_t> bytes) = 0;
    virtual PortStatus purge_receive() = 0;
    // Cancels the outstanding read; its completion (cancelled) is delivered before this returns.
    virtual void cancel_read() = 0;
    // Arranges for client.deferred_read() to be called soon, outside the current call chain.
    virtual void queue_deferred_read(PortClient& client) = 0;

  protected:
    ~SerialPort() = default;
};

}  // namespace engine
