// The machine's serial ports: which COM numbers exist and what serves each, a Linux tty or a
// simulated line to a device model that the caller supplies. Only ports listed here exist; a
// caller reaches a tty only through the path configured for its port.
#pragma once

#include <string>
#include <vector>

#include "platform/backends/line_device.h"

namespace qvx::drivers {

struct SerialPortConfig {
    int com_number = 1;    // COM1 is "\Device\Serial0" with the link "\DosDevices\COM1"
    std::string tty_path;  // such as /dev/ttyS0 or /dev/serial/by-id/...; empty with a device
    backends::LineDevice* simulated = nullptr;  // not owned; must outlive the driver

    static SerialPortConfig Tty(int com_number, std::string path) {
        return SerialPortConfig{com_number, std::move(path), nullptr};
    }
    static SerialPortConfig Simulated(int com_number, backends::LineDevice& device) {
        return SerialPortConfig{com_number, {}, &device};
    }
};

using SerialPortTable = std::vector<SerialPortConfig>;

}  // namespace qvx::drivers
