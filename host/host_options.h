// qvxhost's command line: the flavour, the state folder, what serves each COM port and where
// pointer records and beeps go.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/com_port_choice.h"
#include "host/flavour.h"

namespace qvx::host {

enum class OutputMode {
    kDesktop,   // the desktop's pointer (uinput, else the X display) and the PC speaker, printed
    kXDisplay,  // the X display in $DISPLAY through XTest (never uinput), printed
    kPrint,     // printed only
};

struct HostOptions {
    Flavour flavour = kDefaultFlavour;
    std::optional<std::filesystem::path> state_dir;  // else the store's default folder
    std::vector<ComPortChoice> ports;                // DefaultComPorts() when none is given
    OutputMode output = OutputMode::kDesktop;
    std::string displays;                     // --displays: the monitors' layout, or "x"
    std::optional<std::string> socket_group;  // --socket-group: who may connect besides us
    bool help = false;
};

extern const char* const kHostUsage;

// Parses the arguments after the program name; false, with a message, for a malformed line.
bool ParseHostOptions(std::span<const std::string> args, HostOptions* options, std::string* error);

}  // namespace qvx::host
