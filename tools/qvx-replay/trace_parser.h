// One line of a replay trace, parsed into the directive it holds.
//
// A trace has one directive per line; "#" starts a comment and blank lines are ignored.
// Numbers are decimal (a leading minus allowed) unless written 0x...
//   config NAME=VALUE ...   set configuration values by registry value name and apply them
//   bytes HH HH ...         one decode() call with these bytes (two hex digits each)
//   tick [N]                N engine ticks (default 1)
//   arm SIZE WAITMS         arm the reply capture with a SIZE-byte buffer and a WAITMS wait
//   reset                   the engine's reset
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/qvx-replay/config_names.h"

namespace replay {

struct ConfigSetting {
    const ConfigField* field;
    std::int64_t value;
};
struct ConfigDirective {
    std::vector<ConfigSetting> settings;
};
struct BytesDirective {
    std::vector<std::uint8_t> bytes;
};
struct TickDirective {
    std::uint32_t count = 1;
};
struct ArmDirective {
    std::uint32_t size = 0;
    std::uint32_t wait_ms = 0;
};
struct ResetDirective {};

using Directive =
    std::variant<ConfigDirective, BytesDirective, TickDirective, ArmDirective, ResetDirective>;

// The largest reply buffer a trace may arm.
inline constexpr std::uint32_t kMaxReplyBuffer = 1 << 20;

struct ParsedLine {
    std::optional<Directive> directive;  // nothing for a blank or comment line
    std::string error;                   // what is wrong with a malformed line
};

ParsedLine ParseTraceLine(std::string_view line);

// A trace number within [min, max]: decimal with an optional leading minus, or 0x hex.
std::optional<std::int64_t> ParseTraceNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max);

}  // namespace replay
