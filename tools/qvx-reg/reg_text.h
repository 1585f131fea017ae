// The text form of values, close to that of .reg files: "name"= or @= (the default value)
// followed by "text" (REG_SZ), dword:0000000a (REG_DWORD), hex:01,02 (REG_BINARY), hex(N):..
// (any other type N, in hexadecimal, with the stored bytes) or - (delete the value). Inside
// quotes a backslash and a quote are written \\ and \".
//
// The file is UTF-8; string data is stored in the ANSI code page (Windows-1252), so "text" is
// converted both ways. Data that would not come back byte for byte through "text" (no single
// terminator at the end, control characters) is written as hex(1):.. instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_types.h"

namespace qvx::regtool {

// "[<path>]" and a line break: the line that starts a key.
std::string KeyLine(std::string_view path);

// `text` in quotes with \\ and \" escaped.
std::string Quote(std::string_view text);

// The value as one line (hexadecimal data may continue on further lines ending in "\").
std::string FormatValue(std::string_view name, const reg::RegValue& value);

// REG_SZ data as the text it holds, when writing it as "text" gives back the same bytes.
std::optional<std::string> StringDataAsText(const std::vector<std::uint8_t>& data);

// "text" (UTF-8) as REG_SZ data: ANSI with a terminator. nullopt when the code page cannot hold
// a character of it.
std::optional<std::vector<std::uint8_t>> TextAsStringData(std::string_view text);

struct ValueLine {
    std::string name;
    std::optional<reg::RegValue> value;  // nullopt: delete the value
};

// Parses one value line, continuation lines already joined. On failure returns false with a
// message saying what is wrong.
bool ParseValueLine(std::string_view line, ValueLine* result, std::string* error);

// "0a,ff,00" (also "0aff00" when `commas_optional`); empty text is no bytes.
bool ParseHexBytes(std::string_view text, bool commas_optional, std::vector<std::uint8_t>* bytes);

}  // namespace qvx::regtool
