// The five time-out values of a serial port, in milliseconds, as the platform defines them.
#pragma once

#include <cstdint>

namespace qvx::backends {

struct SerialTimeouts {
    std::uint32_t read_interval_ms = 0;
    std::uint32_t read_total_multiplier_ms = 0;
    std::uint32_t read_total_constant_ms = 0;
    std::uint32_t write_total_multiplier_ms = 0;
    std::uint32_t write_total_constant_ms = 0;

    friend bool operator==(const SerialTimeouts&, const SerialTimeouts&) = default;
};

// The value that turns an interval or multiplier into a special case rather than a time.
inline constexpr std::uint32_t kTimeoutMax = 0xFFFFFFFF;

}  // namespace qvx::backends
