// Touch scripts: a small text format that says what happens on the sensor and on the line over
// time (touch down, move, hold, lift, noise, a controller that stops answering), one step per
// line. The format is described in the README's tools section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/touch_reports.h"

namespace sim {

struct ScriptStep {
    enum class Op {
        kRate,     // rate N: reports per second while touching (0: as fast as the line allows)
        kKind,     // finger | pen
        kDown,     // down X Y
        kMove,     // move X Y [MS]
        kHold,     // hold MS
        kUp,       // up [drop]
        kWait,     // wait MS
        kNoise,    // noise HH HH ...
        kGarbage,  // garbage N
        kSilence,  // silence [MS]
        kAnswer,   // answer
        kRepeat,   // repeat N | forever ... end
    };
    Op op = Op::kWait;
    int line = 0;  // in the script's text, for messages
    RawPoint point;
    std::int64_t ms = 0;  // a duration; for silence, -1 means until "answer"
    int count = 0;        // rate, garbage size, repeat count (-1: for ever)
    TouchKind kind = TouchKind::kFinger;
    bool drop = false;  // up drop: no lift-off report
    std::vector<std::uint8_t> bytes;
    std::vector<ScriptStep> body;  // repeat
};

struct TouchScript {
    std::vector<ScriptStep> steps;
};

struct ScriptParse {
    std::optional<TouchScript> script;
    std::string error;  // "line N: ..." when script is empty
};

ScriptParse ParseTouchScript(std::string_view text);
// A file's script; the error names the file, and says so when it is a folder or cannot be read.
ScriptParse LoadTouchScript(const std::string& path);

}  // namespace sim
