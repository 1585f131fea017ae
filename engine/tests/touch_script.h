// Test helper: drives a TouchEngine with a short script of reports and ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/touch_engine.h"

namespace engine::testing {

// One step: a report at raw (x, y), or n ticks.
struct ScriptStep {
    enum class Op { touch, lift, tick } op;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t kind = 1;
    int ticks = 1;
};

inline ScriptStep touch(std::int32_t x, std::int32_t y, std::uint32_t kind = 1) {
    return {ScriptStep::Op::touch, x, y, kind, 0};
}
inline ScriptStep lift(std::int32_t x, std::int32_t y, std::uint32_t kind = 1) {
    return {ScriptStep::Op::lift, x, y, kind, 0};
}
inline ScriptStep ticks(int n) {
    return {ScriptStep::Op::tick, 0, 0, 1, n};
}

inline void run_script(TouchEngine& engine, const std::vector<ScriptStep>& script) {
    for (const ScriptStep& s : script) {
        switch (s.op) {
            case ScriptStep::Op::touch:
                engine.report(s.x, s.y, true, s.kind);
                break;
            case ScriptStep::Op::lift:
                engine.report(s.x, s.y, false, s.kind);
                break;
            case ScriptStep::Op::tick:
                for (int i = 0; i < s.ticks; ++i)
                    engine.tick();
                break;
        }
    }
}

}  // namespace engine::testing
