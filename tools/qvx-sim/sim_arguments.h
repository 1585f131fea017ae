// qvx-sim's command line: the controller to simulate, its line and its script, or a request
// for help; bad input is refused with a message that quotes it escaped and cut short.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/controller.h"

namespace qvxsim {

extern const char* const kSimUsage;  // the usage lines, printed with every error
extern const char* const kSimHelp;   // what follows them for --help

struct SimArguments {
    sim::ControllerOptions controller;
    std::string format = "N81";
    std::uint32_t baud = 9600;
    std::string script_path;
    bool follow_termios = true;
};

struct ParsedSimArguments {
    enum class Outcome { kRun, kHelp, kBad };
    Outcome outcome = Outcome::kBad;
    SimArguments args;  // for kRun
    std::string error;  // for kBad
};

// words: the command line after the program's name.
ParsedSimArguments ParseSimArguments(const std::vector<std::string_view>& words);

}  // namespace qvxsim
