// What serves one COM port of the simulated PC, as the command line says it: a Linux tty, or a
// simulated controller on a simulated line playing a touch script.
//
//   tty:PATH                                   e.g. tty:/dev/ttyUSB0
//   sim:MODEL[,format=FMT][,baud=N][,script=S] e.g. sim:KR3,format=E71,baud=19200
//
// MODEL is a simulator model (KR3, J4, Polyte5, ...), FMT a line format (N81, E71, ...; default
// N81), N the controller's baud rate (default 9600), S a touch script file, "demo" for the
// built-in demo script (the default) or "none" for a controller nobody touches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/line_settings.h"
#include "sim/models.h"

namespace qvx::host {

enum class ScriptSource { kBuiltInDemo, kFile, kNone };

struct ComPortChoice {
    enum class Kind { kTty, kSimulated };

    int com_number = 1;
    Kind kind = Kind::kSimulated;
    std::string tty_path;  // kTty
    // kSimulated:
    const sim::ModelTraits* model = nullptr;
    sim::LineSettings line;
    ScriptSource script = ScriptSource::kBuiltInDemo;
    std::string script_path;  // ScriptSource::kFile
};

inline constexpr int kMaxComNumber = 256;

// Parses the text after "--com<N>"; nothing, with a message saying what is wrong, for a text
// that is not one of the forms above.
std::optional<ComPortChoice> ParseComPortChoice(int com_number, std::string_view text,
                                                std::string* error);

// The machine's ports when the command line names none: COM1 a simulated KR3 at N81 and 9600
// baud playing the built-in demo script.
std::vector<ComPortChoice> DefaultComPorts();

// "COM1: simulated KR3, N81 at 9600 baud, playing the built-in demo script", for the start-up
// report.
std::string DescribeComPort(const ComPortChoice& choice);

}  // namespace qvx::host
