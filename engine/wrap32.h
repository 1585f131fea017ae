// Two's-complement 32-bit arithmetic that wraps exactly as the drivers' integer code does,
// without ever invoking undefined behaviour or a division fault.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace engine::wrap32 {

constexpr std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Division truncating towards zero. A zero divisor has no result; the one quotient that does
// not fit (the most negative value divided by -1) wraps to itself.
constexpr std::optional<std::int32_t> div(std::int32_t a, std::int32_t b) {
    if (b == 0) return std::nullopt;
    if (a == std::numeric_limits<std::int32_t>::min() && b == -1) return a;
    return a / b;
}

}  // namespace engine::wrap32
