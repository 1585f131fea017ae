// The TYPE and DATA arguments of "qvx-reg add": a type name (REG_SZ, REG_DWORD, ...) or number,
// and data written the way that type reads best.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"

namespace qvx::regtool {

// REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_LINK,
// REG_MULTI_SZ, REG_RESOURCE_LIST, REG_FULL_RESOURCE_DESCRIPTOR,
// REG_RESOURCE_REQUIREMENTS_LIST, REG_QWORD (any letter case), or a number (decimal or 0x..).
std::optional<DWORD> ParseTypeArgument(std::string_view text);
std::string TypeName(DWORD type);

// REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD: a number, decimal or 0x-hexadecimal, that fits.
// REG_SZ, REG_EXPAND_SZ: the text, stored in the ANSI code page with a terminator.
// REG_MULTI_SZ: texts separated by the two characters \0.
// Any other type: hexadecimal bytes, with or without commas ("0aff01" or "0a,ff,01").
// On failure returns false with a message saying what the data should look like.
bool ParseDataArgument(DWORD type, std::string_view text, reg::RegValue* value, std::string* error);

}  // namespace qvx::regtool
