// The read loop: exactly one read outstanding while the link owns the port, each sized by what
// the decoder wants and what the port holds, its bytes handed to the engine's decoder.
#include <algorithm>

#include "engine/controller_link.h"

namespace engine {

void ControllerLink::start_reading() {
    reading_ = true;
    issue_read(1);
}

void ControllerLink::stop_reading() {
    reading_ = false;
    if (read_outstanding_) port_.cancel_read();
    read_outstanding_ = false;
}

void ControllerLink::read_completed(PortStatus status, std::size_t count, bool cancelled) {
    read_outstanding_ = false;
    engine_.decode(
        std::span<const std::uint8_t>(read_buffer_.data(), std::min(count, read_buffer_.size())));
    if (cancelled || !open_ || !reading_) return;
    if (!port_succeeded(status)) {
        read_failed();
        return;
    }
    port_.queue_deferred_read(*this);
}

// A port that fails a read fails the next one too: reading again at once would spin and log
// without end. The loop stops, one entry is written, and the driver decides when to try again.
void ControllerLink::read_failed() {
    reading_ = false;
    if (read_failure_reported_) return;
    read_failure_reported_ = true;
    log(LogCode::port_internal_error);
    if (read_failure_handler_ != nullptr) read_failure_handler_(read_failure_user_);
}

void ControllerLink::deferred_read() {
    if (!open_ || !reading_ || read_outstanding_) return;
    issue_read(next_read_count());
}

// All queued bytes when there are more than the decoder wants, at most a buffer full. While a
// complete touch report waits for the next header the decoder wants nothing; the read then
// asks for one byte, which delivers the same bytes in the same order as polling would.
std::size_t ControllerLink::next_read_count() {
    const std::size_t wanted = std::max<std::uint32_t>(engine_.bytes_wanted(), 1);
    const std::optional<std::uint32_t> queued = port_.queued_count();
    if (queued && *queued > wanted) return std::min<std::size_t>(*queued, kReadBufferSize);
    return std::min(wanted, kReadBufferSize);
}

void ControllerLink::issue_read(std::size_t count) {
    if (!open_ || read_outstanding_) {
        log(LogCode::port_internal_error);
        return;
    }
    sync_read_timeout();
    read_outstanding_ = true;
    const PortStatus status = port_.read(std::span(read_buffer_.data(), count), *this);
    // A read the port fails at once may have been completed with its failure already.
    if (!port_succeeded(status)) {
        read_outstanding_ = false;
        if (reading_) read_failed();
    }
}

// The port's time-outs are set only when the read's total time-out differs from the last set.
void ControllerLink::sync_read_timeout() {
    if (timeout_set_ms_ == read_timeout_ms_) return;
    SerialTimeouts timeouts;
    timeouts.read_total_constant_ms = read_timeout_ms_;
    if (!port_succeeded(port_.set_timeouts(timeouts))) {
        log_with_port(LogCode::set_timeouts_failed);
        return;
    }
    timeout_set_ms_ = read_timeout_ms_;
}

// The reply is read through the loop, which the exchange (re)starts with a one-byte read.
void ControllerLink::restart_read_for_reply() {
    stop_reading();
    start_reading();
}

}  // namespace engine
