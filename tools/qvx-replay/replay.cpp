// qvx-replay: reads a trace, drives one TouchEngine and prints what it emits.
#include "tools/qvx-replay/replay.h"

#include <string>

#include "tools/qvx-replay/replay_session.h"
#include "tools/qvx-replay/trace_parser.h"

namespace replay {

int RunReplay(std::istream& in, std::ostream& out, std::ostream& err) {
    ReplaySession session(out);
    std::string line;
    // The counter advances on every line read, including blank and comment lines, so the reported
    // number matches the line's position in the file.
    for (long number = 1; std::getline(in, line); ++number) {
        const ParsedLine parsed = ParseTraceLine(line);
        if (!parsed.error.empty()) {
            // Flushing first makes everything already emitted appear before the error message, and
            // Finish is skipped, so no counters line is printed.
            out.flush();
            err << "qvx-replay: line " << number << ": " << parsed.error << '\n';
            return kExitMalformed;
        }
        if (parsed.directive) session.Run(*parsed.directive);
    }
    session.Finish();
    out.flush();
    return 0;
}

}  // namespace replay
