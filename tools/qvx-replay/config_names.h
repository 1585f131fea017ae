// The configuration values a replay trace may set, by their registry value names, and how each
// lands in the engine's configuration.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine_config.h"

namespace replay {

struct ConfigField {
    std::string_view name;
    void (*set)(engine::EngineConfig& config, std::int64_t value);
};

// The field of a registry value name, compared without regard to case as the registry does;
// nullptr for an unknown name.
const ConfigField* FindConfigField(std::string_view name);

// The configuration before a trace's first config line.
engine::EngineConfig DefaultReplayConfig();

}  // namespace replay
