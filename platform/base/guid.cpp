// GUID text and byte forms.
#include "platform/base/guid.h"

#include <cstdio>

#include "platform/base/byte_order.h"

namespace qvx {
namespace {

std::optional<std::uint64_t> ParseHex(std::string_view text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

std::string FormatGuid(const GUID& g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    const auto d1 = ParseHex(text.substr(0, 8));
    const auto d2 = ParseHex(text.substr(9, 4));
    const auto d3 = ParseHex(text.substr(14, 4));
    if (!d1 || !d2 || !d3) return std::nullopt;
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(*d1);
    g.Data2 = static_cast<std::uint16_t>(*d2);
    g.Data3 = static_cast<std::uint16_t>(*d3);
    const std::string_view tail[8] = {text.substr(19, 2), text.substr(21, 2), text.substr(24, 2),
                                      text.substr(26, 2), text.substr(28, 2), text.substr(30, 2),
                                      text.substr(32, 2), text.substr(34, 2)};
    for (int i = 0; i < 8; ++i) {
        const auto byte = ParseHex(tail[i]);
        if (!byte) return std::nullopt;
        g.Data4[i] = static_cast<std::uint8_t>(*byte);
    }
    return g;
}

std::array<std::uint8_t, 16> GuidBytes(const GUID& g) {
    std::array<std::uint8_t, 16> bytes{};
    StoreLe32(bytes.data(), g.Data1);
    StoreLe16(bytes.data() + 4, g.Data2);
    StoreLe16(bytes.data() + 6, g.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = g.Data4[i];
    return bytes;
}

GUID GuidFromBytes(const std::array<std::uint8_t, 16>& bytes) {
    GUID g;
    g.Data1 = LoadLe32(bytes.data());
    g.Data2 = LoadLe16(bytes.data() + 4);
    g.Data3 = LoadLe16(bytes.data() + 6);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

}  // namespace qvx
