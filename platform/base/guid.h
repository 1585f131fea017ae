// GUIDs: the platform's 16-byte identifiers, in their registry text form "{xxxxxxxx-...}".
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend auto operator<=>(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

namespace qvx {

// "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}": upper-case hexadecimal, with braces.
std::string FormatGuid(const GUID& guid);

// Accepts the braced form in either letter case (and the form without braces); anything else,
// including trailing text, gives nullopt.
std::optional<GUID> ParseGuid(std::string_view text);

// The 16 bytes as the platform lays them out in memory (Data1..3 little-endian).
std::array<std::uint8_t, 16> GuidBytes(const GUID& guid);
GUID GuidFromBytes(const std::array<std::uint8_t, 16>& bytes);

}  // namespace qvx
