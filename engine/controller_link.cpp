// Opening and closing the controller's port, and the link's error-log entries.
#include "engine/controller_link.h"

namespace engine {

ControllerLink::ControllerLink(SerialPort& port, ProtocolClock& clock, ErrorLog& log,
                               TouchEngine& engine)
    : port_(port), clock_(clock), log_(log), engine_(engine) {}

PortStatus ControllerLink::open(std::string_view port_name, std::uint32_t baud_rate) {
    if (open_) return kPortSuccess;
    port_name_.assign(port_name);
    const PortStatus status = port_.open(port_name);
    if (!port_succeeded(status)) return status;
    open_ = true;
    read_outstanding_ = false;
    read_failure_reported_ = false;
    timeout_set_ms_.reset();
    // Failures are logged here; the handshake sets format 1 again and reports them.
    set_format(1, kProbeBaudRate);
    set_format(1, baud_rate);
    return status;
}

void ControllerLink::close() {
    if (!open_) return;
    stop_reading();
    port_.close();
    open_ = false;
}

void ControllerLink::log(LogCode code) {
    log_.write_entry(code, {});
}

void ControllerLink::log_with_port(LogCode code) {
    log_.write_entry(code, port_name_);
}

}  // namespace engine
