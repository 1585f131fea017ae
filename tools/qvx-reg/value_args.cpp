// Type and data arguments.
#include "tools/qvx-reg/value_args.h"

#include <charconv>

#include "platform/base/strings.h"
#include "tools/qvx-reg/reg_text.h"

namespace qvx::regtool {
namespace {

struct TypeEntry {
    DWORD type;
    const char* name;
};

// The same table serves both directions: ParseTypeArgument uses it from name to type, and TypeName
// uses it from type to name.
const TypeEntry kTypes[] = {
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_RESOURCE_LIST, "REG_RESOURCE_LIST"},
    {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {REG_QWORD, "REG_QWORD"},
};

// A 0x or 0X prefix switches to base 16, but only when digits follow it: a bare "0x" stays in base
// 10, from_chars stops at the x, and the text is rejected as not fully consumed. For an unsigned
// target, from_chars accepts no sign, so "-1" fails, and a value that overflows reports an error.
// Example: "0x10" is read as 16.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t maximum) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        number > maximum) {
        return std::nullopt;
    }
    return number;
}

// Byte i holds bits 8i through 8i+7, so 0x01020304 with 4 bytes gives 04 03 02 01. Bits above the
// requested width are dropped, and callers keep the value inside that width through ParseNumber's
// maximum.
std::vector<std::uint8_t> LittleEndian(std::uint64_t number, int bytes) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < bytes; ++i)
        data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return data;
}

// Only REG_MULTI_SZ splits its text; the other string types convert the whole text as one part.
// Each converted part already ends with its terminator, as the expected bytes in the tests show.
// On failure, value is left untouched.
bool ParseText(DWORD type, std::string_view text, reg::RegValue* value, std::string* error) {
    std::vector<std::uint8_t> data;
    while (true) {
        const auto separator = type == REG_MULTI_SZ ? text.find("\\0") : std::string_view::npos;
        const auto part = TextAsStringData(text.substr(0, separator));
        if (!part) {
            return *error =
                       "the text holds characters outside the ANSI code page (Windows-1252), "
                       "in which the store keeps string data; use only characters of that "
                       "code page",
                   false;
        }
        data.insert(data.end(), part->begin(), part->end());
        if (separator == std::string_view::npos) break;
        // Skips both separator characters. A trailing \0 leaves an empty last part, so "a\0"
        // yields a, an empty string, and the list terminator.
        text.remove_prefix(separator + 2);
    }
    // This ends the list. For empty text the single empty part plus this byte gives 00 00.
    if (type == REG_MULTI_SZ) data.push_back(0);
    *value = {type, std::move(data)};
    return true;
}

}  // namespace

// Names are checked before numbers. Any number from 0 to UINT32_MAX is accepted, even one that no
// table entry names.
std::optional<DWORD> ParseTypeArgument(std::string_view text) {
    for (const TypeEntry& entry : kTypes) {
        if (EqualsNoCase(text, entry.name)) return entry.type;
    }
    if (const auto number = ParseNumber(text, UINT32_MAX)) return static_cast<DWORD>(*number);
    return std::nullopt;
}

std::string TypeName(DWORD type) {
    for (const TypeEntry& entry : kTypes) {
        if (entry.type == type) return entry.name;
    }
    // A type not in the table is printed in decimal, for example 0x1234 as "4660".
    return std::to_string(type);
}

bool ParseDataArgument(DWORD type, std::string_view text, reg::RegValue* value,
                       std::string* error) {
    switch (type) {
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN:
        case REG_QWORD: {
            const bool wide = type == REG_QWORD;
            const auto number = ParseNumber(text, wide ? UINT64_MAX : UINT32_MAX);
            if (!number) {
                return *error = TypeName(type) + " data is a number from 0 to " +
                                (wide ? "0xffffffffffffffff" : "0xffffffff") +
                                ", decimal or 0x-hexadecimal",
                       false;
            }
            *value = {type, LittleEndian(*number, wide ? 8 : 4)};
            // The two swaps reverse the four little-endian bytes: 0x01020304 goes from 04 03 02 01
            // to 01 02 03 04.
            if (type == REG_DWORD_BIG_ENDIAN) std::swap(value->data[0], value->data[3]);
            if (type == REG_DWORD_BIG_ENDIAN) std::swap(value->data[1], value->data[2]);
            return true;
        }
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ:
            return ParseText(type, text, value, error);
        default:
            // REG_BINARY, REG_NONE, REG_LINK and unlisted numbers all arrive here. The type is
            // stored before parsing, so value carries the new type even when the parse fails.
            value->type = type;
            if (ParseHexBytes(text, true, &value->data)) return true;
            *error = TypeName(type) + " data is hexadecimal bytes, such as 0aff01 or 0a,ff,01";
            return false;
    }
}

}  // namespace qvx::regtool
