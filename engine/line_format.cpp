// Setting the port's line format: time-outs, baud rate and line control, in that
// order, each failure logged with its own code.
#include <optional>

#include "engine/controller_link.h"

namespace engine {
namespace {

std::optional<LineControl> line_control_for(int format) {
    switch (format) {
        case 1:
            return LineControl{8, 1};
        case 2:
            return LineControl{7, 2};
        case 3:
            return LineControl{8, 2};
        case 4:
            return LineControl{7, 1};
        default:  // an outside request, not a state: unknown formats are refused
            return std::nullopt;
    }
}

}  // namespace

int ControllerLink::set_format(int format, std::uint32_t baud_rate) {
    const std::optional<LineControl> line = line_control_for(format);
    if (!line) {
        log_with_port(LogCode::unknown_port_operation);
        return kFormatFailed;
    }
    if (!open_) {
        log(LogCode::port_internal_error);
        return kFormatFailed;
    }
    if (!port_succeeded(port_.set_timeouts(SerialTimeouts{}))) {
        log_with_port(LogCode::set_timeouts_failed);
        return kFormatFailed;
    }
    timeout_set_ms_ = 0;
    if (!port_succeeded(port_.set_baud_rate(baud_rate))) {
        log_with_port(LogCode::set_baud_rate_failed);
        return kFormatFailed;
    }
    if (!port_succeeded(port_.set_line_control(*line))) {
        log_with_port(LogCode::set_line_control_failed);
        return kFormatFailed;
    }
    return 0;
}

PortStatus ControllerLink::set_baud_rate(std::uint32_t baud_rate) {
    const PortStatus status = open_ ? port_.set_baud_rate(baud_rate) : kPortUnsuccessful;
    if (!port_succeeded(status)) log_with_port(LogCode::set_baud_rate_failed);
    return status;
}

}  // namespace engine
