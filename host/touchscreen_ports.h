// Which port each of QvxTch's touchscreens will open, read from the store as the driver reads it
// at start-up, and whether this PC has that port: a touchscreen whose PortName names a port that
// no --com option serves never starts (the driver retries it every 2 s), and the start-up report
// says so at once rather than the device's plain "started".
#pragma once

#include <string>
#include <vector>

#include "host/com_port_choice.h"
#include "platform/registry/store.h"

namespace qvx::host {

// One line per touchscreen, 0 to TSNumber - 1 (at most the driver's 64 pointer ports):
// "touchscreen 0: PortName COM1" (a port of this PC), "touchscreen 0: PortName COM9, which
// no --com option serves; QvxTch retries it every 2 s" (and the same for a tty that is not
// there now), "touchscreen 0: PortName is empty, so
// QvxTch leaves it unstarted". A PortName that is a kernel device name ("\Device\...") is only
// named.
std::vector<std::string> DescribeTouchscreenPorts(reg::Store& store,
                                                  const std::vector<ComPortChoice>& ports);

}  // namespace qvx::host
