// Value lines of the text form.
#include "tools/qvx-reg/reg_text.h"

#include <charconv>
#include <cstdio>

#include "platform/base/strings.h"

namespace qvx::regtool {
namespace {

using reg::RegValue;

// Hexadecimal data lines are wrapped before this column, as .reg files are.
constexpr std::size_t kWrapColumn = 77;

// Each byte adds "xx,". Once the current line reaches kWrapColumn characters, a "\" line break and
// a two-space indent follow.
std::string HexData(std::string prefix, const std::vector<std::uint8_t>& data) {
    std::string text = std::move(prefix);
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        // Four chars hold the two digits and the terminator that snprintf writes.
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        text += byte;
        // No comma and no wrap come after the last byte, so the output never ends in "\".
        if (i + 1 == data.size()) break;
        text += ',';
        if (text.size() - line_start >= kWrapColumn) {
            text += "\\\n  ";
            // Pointing line_start at the two indent spaces counts the indent in the next line's
            // length.
            line_start = text.size() - 2;
        }
    }
    return text;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Reads a quoted string at the start of `text`, advancing past it.
bool ReadQuoted(std::string_view& text, std::string* result, std::string* error) {
    // On success `text` is moved past the closing quote. For example, "ab"=1 gives ab and leaves
    // =1.
    if (text.empty() || text[0] != '"') return *error = "a quoted name or text was expected", false;
    result->clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // Any other escape, or a backslash as the last character, is refused rather than kept
            // literally.
            if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
                return *error = "only \\\\ and \\\" may follow a backslash in quotes", false;
            }
            // Steps over the backslash, so the escaped character is the one appended.
            ++i;
        }
        *result += text[i];
    }
    return *error = "the closing quote is missing", false;
}

// Unlike Trim in the import code, this leaves a '\r' in place.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool ParseDword(std::string_view digits, RegValue* value, std::string* error) {
    std::uint32_t number = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    // The length limit refuses any ninth digit, even a leading zero. For example, "0000000a" gives
    // 10.
    if (digits.empty() || digits.size() > 8 || failure != std::errc() ||
        end != digits.data() + digits.size()) {
        return *error = "dword: takes one to eight hexadecimal digits", false;
    }
    *value = {REG_DWORD,
              {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
               static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
    // The number is stored low byte first, so 10 becomes the bytes 0a,00,00,00.
    return true;
}

// hex:.. or hex(N):..
bool ParseHexValue(std::string_view data, RegValue* value, std::string* error) {
    // Drops the three letters of "hex", which the caller has already matched.
    data.remove_prefix(3);
    // Plain "hex:" means REG_BINARY; a "(N)" below replaces the type.
    value->type = REG_BINARY;
    if (!data.empty() && data[0] == '(') {
        const auto close = data.find(')');
        // With no ')' the digits are empty, and the check below refuses the value.
        const std::string_view digits =
            data.substr(1, close == std::string_view::npos ? 0 : close - 1);
        // The type number is parsed straight into value->type, so "hex(7):" gives type 7.
        const auto [end, failure] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value->type, 16);
        if (close == std::string_view::npos || digits.empty() || digits.size() > 8 ||
            failure != std::errc() || end != digits.data() + digits.size()) {
            return *error = "hex(N): takes a type number of one to eight hexadecimal digits", false;
        }
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data[0] != ':') return *error = "a ':' must follow hex or hex(N)", false;
    // Commas are required here. Empty data after ':' gives a value of no bytes.
    if (!ParseHexBytes(TrimSpaces(data.substr(1)), false, &value->data)) {
        return *error = "hex data is two-digit hexadecimal bytes separated by commas", false;
    }
    return true;
}

bool ParseData(std::string_view data, std::optional<RegValue>* value, std::string* error) {
    // A bare "-" is a delete, kept as nullopt.
    if (data == "-") {
        value->reset();
        return true;
    }
    // Emplaced before the branches, so each parser below fills the same object.
    value->emplace();
    if (!data.empty() && data[0] == '"') {
        std::string text;
        if (!ReadQuoted(data, &text, error)) return false;
        // Only spaces may follow the closing quote.
        if (!TrimSpaces(data).empty())
            return *error = "nothing may follow the closing quote", false;
        // The text must convert to the code page and back unchanged; otherwise the error tells the
        // user to give the bytes as hex(1):.
        auto bytes = TextAsStringData(text);
        if (!bytes) {
            return *error =
                       "the text holds characters outside the ANSI code page (Windows-1252), "
                       "in which the store keeps string data; write the value's bytes as "
                       "hex(1):",
                   false;
        }
        **value = {REG_SZ, std::move(*bytes)};
        return true;
    }
    // The prefixes are compared through EqualsNoCase; what follows "dword:" must be the digits
    // alone.
    if (StartsWithNoCase(data, "dword:")) return ParseDword(data.substr(6), &**value, error);
    // Any data starting with "hex" goes to ParseHexValue, which refuses it unless ':' or "(N):"
    // follows.
    if (StartsWithNoCase(data, "hex")) return ParseHexValue(data, &**value, error);
    *error = "the data must be \"text\", dword:, hex:, hex(N): or -";
    return false;
}

}  // namespace

std::string KeyLine(std::string_view path) {
    std::string line = "[";
    line += path;
    line += "]\n";
    return line;
}

// For example, a\b"c becomes "a\\b\"c".
std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> StringDataAsText(const std::vector<std::uint8_t>& data) {
    // Data counts as text only when it ends in a zero byte; empty data has none.
    if (data.empty() || data.back() != 0) return std::nullopt;
    // Only the final terminator is dropped. An earlier zero byte stays in and is refused below as
    // a control character.
    const std::string ansi(data.begin(), data.end() - 1);
    for (const char c : ansi) {
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    std::string text = AnsiToUtf8(ansi);
    // The converted text must convert back to exactly the same bytes; otherwise the result is
    // nullopt and FormatValue writes hex(1):.
    if (Utf8ToAnsi(text) != ansi) return std::nullopt;
    return text;
}

std::optional<std::vector<std::uint8_t>> TextAsStringData(std::string_view text) {
    const std::string ansi = Utf8ToAnsi(text);
    // The round trip catches characters that the code page cannot hold.
    if (AnsiToUtf8(ansi) != text) return std::nullopt;
    std::vector<std::uint8_t> data(ansi.begin(), ansi.end());
    // One zero byte is appended as the terminator, so "" becomes a single zero byte.
    data.push_back(0);
    return data;
}

std::string FormatValue(std::string_view name, const RegValue& value) {
    // An empty name is the default value and is written as @.
    std::string line = (name.empty() ? std::string("@") : Quote(name)) + "=";
    // A REG_DWORD whose data is not 4 bytes falls through to hex(4):, which keeps its bytes as
    // stored.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char digits[16];
        // The bytes are printed high first to read as the number: data 0a,00,00,00 prints
        // dword:0000000a.
        std::snprintf(digits, sizeof digits, "dword:%02x%02x%02x%02x", value.data[3], value.data[2],
                      value.data[1], value.data[0]);
        return line + digits;
    }
    if (value.type == REG_SZ) {
        // REG_SZ data that StringDataAsText refuses falls through to the hex(N) form below, as
        // hex(1):.
        if (const auto text = StringDataAsText(value.data)) return line + Quote(*text);
    }
    if (value.type == REG_BINARY) return HexData(line + "hex:", value.data);
    char prefix[24];
    // The type is written in lowercase hexadecimal without padding, so type 7 gives "hex(7):".
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    return HexData(line + prefix, value.data);
}

bool ParseHexBytes(std::string_view text, bool commas_optional, std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    std::size_t i = 0;
    while (i < text.size()) {
        // A comma is looked for only between bytes, so a leading comma fails the digit check
        // below.
        if (!bytes->empty()) {
            if (text[i] == ',') {
                ++i;
            } else if (!commas_optional) {
                return false;
            }
        }
        while (i < text.size() && text[i] == ' ')
            ++i;
        // Each byte takes exactly two hex digits, so "a", "0g" and a trailing "0a," all fail.
        if (i + 1 >= text.size() || !IsHexDigit(text[i]) || !IsHexDigit(text[i + 1])) return false;
        bytes->push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
        while (i < text.size() && text[i] == ' ')
            ++i;
    }
    return true;
}

bool ParseValueLine(std::string_view line, ValueLine* result, std::string* error) {
    // "@" names the default value, which is stored under the empty name.
    if (!line.empty() && line[0] == '@') {
        result->name.clear();
        line.remove_prefix(1);
    } else if (!ReadQuoted(line, &result->name, error)) {
        return false;
    }
    line = TrimSpaces(line);
    // Spaces around '=' are allowed: "x" = dword:1 parses the same as "x"=dword:1.
    if (line.empty() || line[0] != '=') return *error = "a '=' must follow the value name", false;
    return ParseData(TrimSpaces(line.substr(1)), &result->value, error);
}

}  // namespace qvx::regtool
