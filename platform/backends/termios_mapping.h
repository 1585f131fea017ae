// How a serial line's settings become a tty's termios: rates, character format and flow control.
// Raw mode throughout, since the devices behind these lines speak binary protocols.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "platform/backends/backend_result.h"
#include "platform/backends/serial_line_settings.h"

namespace qvx::backends {

// The termios speed for a rate in baud, or nothing when termios has no constant for it.
std::optional<speed_t> TermiosSpeed(std::uint32_t baud_rate);

// The termios for the settings, starting from the tty's current one: raw mode with the receiver
// on and modem status lines ignored, then rate, format and flow control. A setting termios cannot
// express is an error that names it.
BackendResult MakeTermios(const SerialLineSettings& settings, termios& t);

}  // namespace qvx::backends
