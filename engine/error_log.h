// Error-log entries of the controller protocol: the driver's message-table codes and the sink a
// driver binds to its system's event log.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

enum class LogCode : std::uint32_t {
    not_enough_memory = 0xE0070001,     // "Not enough memory is available for device %1"
    controller_not_found = 0xE0070005,  // "Touchscreen was not found on communications port %2 ..."
    initialisation_failed = 0xE0070006,  // "Touchscreen was found, but failed to initialize ..."
    port_internal_error = 0xE0070007,    // "An internal error occurred in communications port ..."
    set_timeouts_failed = 0xE0070008,    // "Could not set timeouts on communications port %2 ..."
    set_baud_rate_failed = 0xE0070009,   // "Could not set baudrate on communications port %2 ..."
    set_line_control_failed =
        0xE007000A,  // "Could not set line control on communications port ..."
    unknown_port_operation =
        0xE007000B,  // "Unknown operation was requested for communications ..."
};

class ErrorLog {
  public:
    // insertion is the second insertion string (%2, the port name), or empty when the entry has
    // none; the driver supplies the device (%1).
    virtual void write_entry(LogCode code, std::string_view insertion) = 0;

  protected:
    ~ErrorLog() = default;
};

}  // namespace engine
