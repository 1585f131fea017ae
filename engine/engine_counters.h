// The counters a TouchEngine keeps for the decoder and the touch modes, and the status the
// control interface reads.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_callbacks.h"

namespace engine {

struct EngineCounters {
    std::uint32_t read_completions = 0;
    std::uint32_t bytes_received = 0;
    std::uint32_t reports_decoded = 0;
    std::array<std::uint32_t, kDiagnosticCodeLimit> diagnostics{};  // indexed by code
    std::uint32_t events = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t held = 0;  // reports held at the anchor by the jitter dead zone
    std::uint32_t touchdowns_kind1 = 0;
    std::uint32_t touchdowns_kind0 = 0;
    std::uint32_t liftoffs_without_touch = 0;
    std::uint32_t synthesised_liftoffs = 0;
    std::uint32_t tick_overlaps = 0;

    std::uint32_t diagnostic(Diagnostic code) const {
        return diagnostics[static_cast<std::uint32_t>(code)];
    }
};

struct EngineStatus {
    bool touching = false;
    std::uint32_t touchdowns_kind1 = 0;
    std::uint32_t touchdowns_kind0 = 0;
};

}  // namespace engine
