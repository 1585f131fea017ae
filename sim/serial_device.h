// The line side of a simulated serial device: what a simulated line or a pty binds to.
#pragma once

#include <cstdint>
#include <span>

#include "sim/line_settings.h"

namespace sim {

// Where a device's transmitted characters go. The device calls transmit() from its own clock
// thread (never from inside receive()), with the settings it sends at; the line decides what the
// other side makes of them (GarbleBytes when the settings differ). transmit() must not block and
// must not call back into the device.
class ByteSink {
  public:
    virtual void transmit(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) = 0;

  protected:
    ~ByteSink() = default;
};

// A device on a serial line. receive() takes characters as the other side sent them, with the
// settings they were sent at; the device garbles them itself when its own settings differ. Call
// it without holding any lock that the sink takes.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;

    virtual void receive(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) = 0;
    // Binds the sink (nullptr unbinds); characters transmitted while unbound are lost, as on a
    // line with nothing attached.
    virtual void attach(ByteSink* sink) = 0;
    // The settings the device currently sends and receives at.
    virtual LineSettings line_settings() const = 0;
};

}  // namespace sim
