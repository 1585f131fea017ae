// One TouchEngine driven by trace directives, printing everything it emits, one line per event.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/engine_config.h"
#include "engine/touch_engine.h"
#include "tools/qvx-replay/trace_parser.h"

namespace replay {

// Copy construction and assignment are deleted, so each session keeps sole use of its stream
// reference, its configuration and its engine.
class ReplaySession {
  public:
    explicit ReplaySession(std::ostream& out);
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;

    void Run(const Directive& directive);
    // The closing counters line.
    void Finish();

  private:
    void Apply(const ConfigDirective& config);
    void Arm(const ArmDirective& arm);

    // These are static so each can be passed as a plain function; the void* user argument carries
    // whatever context was registered with it.
    static void OnPointer(void* user, engine::PointerType type, std::uint32_t kind, std::uint16_t x,
                          std::uint16_t y);
    static void OnBeep(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms);
    static void OnDiagnostic(void* user, engine::Diagnostic code);
    static void OnCaptureEnded(void* user, engine::ReplyResult result);

    std::ostream& out_;
    // Declared before engine_, so it is already constructed when engine_ is initialised.
    engine::EngineConfig config_;
    engine::TouchEngine engine_;
    std::vector<std::uint8_t> reply_buffer_;
};

}  // namespace replay
