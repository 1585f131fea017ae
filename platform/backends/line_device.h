// The far end of a simulated serial line: a device model that the line carries characters to and
// from. The model belongs to whoever supplies it (a controller simulator in tests and demos); the
// line only needs this surface, so the platform does not depend on any particular model.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/backends/serial_line_settings.h"

namespace qvx::backends {

// The rate and character format one side of a line sends and receives at.
struct LineFormat {
    std::uint32_t baud_rate = 9600;
    LineControl line_control;

    friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// Bits one character takes on the wire (start, data, parity, stop), in half bits so that one and
// a half stop bits count exactly: 20 half bits for 8N1, 22 for 7E2 or 8E1, 24 for 8E2.
std::uint32_t FrameHalfBits(const LineControl& line_control);
// How long the characters take on the wire, back to back, at the format.
std::chrono::nanoseconds WireTime(const LineFormat& format, std::size_t characters);

// The line's side, as the device sees it.
class LineDeviceSink {
  public:
    // The device put sent_count characters on the wire at sent_at; received holds what the
    // host's receiver makes of them at host_format() (the device side garbles them when the two
    // formats differ). Called from the device's own clock thread; must not block and must not
    // call back into the device.
    virtual void transmit(std::span<const std::uint8_t> received, std::size_t sent_count,
                          const LineFormat& sent_at) = 0;
    // The format the host's port is set to now.
    virtual LineFormat host_format() const = 0;

  protected:
    ~LineDeviceSink() = default;
};

class LineDevice {
  public:
    virtual ~LineDevice() = default;
    virtual std::string name() const = 0;
    // Characters as the host sent them, at the host's format; the device judges them at its own.
    // Called without any lock of the line held.
    virtual void receive(std::span<const std::uint8_t> bytes, const LineFormat& sent_at) = 0;
    // Binds the line (nullptr unbinds); what the device sends while unbound is lost.
    virtual void attach(LineDeviceSink* sink) = 0;
};

}  // namespace qvx::backends
