// What the serial port driver needs of a line: settings, modem control lines, writes, purges,
// and received bytes handed up as they arrive. A backend is a real tty or a simulated line; the
// driver's input queue, read time-outs and control codes sit above it and are the same for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/backends/backend_result.h"
#include "platform/backends/serial_line_settings.h"
#include "platform/base/status.h"

namespace qvx::backends {

class SerialLine {
  public:
    // Called with each run of received bytes, on a thread of the line's own, never concurrently
    // with itself. It must not call back into the line's open() or close().
    using ReceiveHandler = std::function<void(std::span<const std::uint8_t> bytes)>;
    // Called once a pending write has been handed to the line in full (STATUS_SUCCESS), or was
    // discarded by a transmit purge or close (STATUS_CANCELLED), with the bytes sent.
    using WriteDone = std::function<void(NTSTATUS status, std::size_t bytes_sent)>;

    virtual ~SerialLine() = default;

    // A name for messages: the device path, or the simulated line's name.
    virtual std::string name() const = 0;

    // Opens the line with the settings held so far and starts delivering received bytes.
    virtual BackendResult open(ReceiveHandler on_receive) = 0;
    // Stops delivery (no handler call runs after it returns), cancels pending writes and puts the
    // device back as it was found. Settings are kept for the next open.
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    // Each setter validates, applies when the line is open, and keeps the value; a value that
    // cannot be applied leaves the previous one in place.
    virtual BackendResult set_baud_rate(std::uint32_t baud_rate) = 0;
    virtual BackendResult set_line_control(const LineControl& line_control) = 0;
    virtual BackendResult set_dtr(bool on) = 0;
    virtual BackendResult set_rts(bool on) = 0;
    virtual BackendResult set_hand_flow(const HandFlow& hand_flow) = 0;
    virtual BackendResult set_chars(const SpecialChars& chars) = 0;
    virtual BackendResult set_queue_sizes(const QueueSizes& sizes) = 0;
    virtual SerialLineSettings settings() const = 0;

    // Sends bytes. STATUS_SUCCESS: all were handed to the line and done is not called;
    // STATUS_PENDING: the rest follows and done is called later (from any thread); an error:
    // nothing was sent and done is not called.
    virtual BackendResult write(std::span<const std::uint8_t> bytes, WriteDone done) = 0;

    // The purge mask's transmit bits discard output not yet sent (pending writes end with
    // STATUS_CANCELLED); the receive-clear bit discards what the line holds but has not handed
    // up. The driver's own input queue and pending reads are purged by the driver.
    virtual void purge(std::uint32_t mask) = 0;
};

}  // namespace qvx::backends
