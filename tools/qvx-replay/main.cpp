// qvx-replay: drives one touch engine from a trace on standard input and prints what it emits.
#include <iostream>
#include <string_view>

#include "tools/qvx-replay/replay.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qvx-replay < TRACE\n"
    "\n"
    "Drives one touch engine from the trace on standard input and prints each event it emits:\n"
    "  pointer TYPE KIND X Y | beep FREQ DURATION | diag CODE | reply 0 HH ... | reply 1\n"
    "and at the end one counters line.\n"
    "\n"
    "Trace directives, one per line ('#' starts a comment):\n"
    "  config NAME=VALUE ...   set values by registry name (TouchMode, TouchRange, Left, ...)\n"
    "  bytes HH HH ...         feed these bytes to the decoder in one call\n"
    "  tick [N]                N engine ticks of 55 ms (default 1)\n"
    "  arm SIZE WAITMS         wait for a command reply in a SIZE-byte buffer\n"
    "  reset                   reset the decoder\n"
    "\n"
    "Exit status: 0, or 2 for a malformed line (named on standard error).\n";

}  // namespace

// Any argument at all stops the run: --help or -h prints usage to standard output and exits 0.
// Anything else prints usage to standard error with the malformed-line status. The trace itself is
// read only from standard input.
int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help =
            std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h";
        (help ? std::cout : std::cerr) << kUsage;
        return help ? 0 : replay::kExitMalformed;
    }
    // Output goes only through iostreams, so unsyncing them from C stdio loses no ordering.
    std::ios::sync_with_stdio(false);
    return replay::RunReplay(std::cin, std::cout, std::cerr);
}
