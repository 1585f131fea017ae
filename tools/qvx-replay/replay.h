// qvx-replay: reads a trace, drives one TouchEngine and prints what it emits.
#pragma once

#include <istream>
#include <ostream>

namespace replay {

inline constexpr int kExitMalformed = 2;

// Runs the trace to its end and prints the counters line: 0. At the first malformed line, a
// message naming its line number goes to err and nothing more is run or printed: 2.
int RunReplay(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace replay
