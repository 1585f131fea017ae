// Key and value names: the checks the store applies, sub-key paths and the case-folded form in
// which names are compared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace qvx::reg {

// The name's length in UTF-16 code units (the platform's characters); nullopt when the text is
// not valid UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view utf8);

// A key name component: 1 to 255 characters of valid UTF-8 without a backslash or a control
// character (U+0000 to U+001F; names stay one line in the text form of the store).
// ERROR_INVALID_PARAMETER otherwise.
DWORD CheckKeyName(std::string_view name);

// A value name: 0 to 16383 characters (the empty name is the key's default value) of valid
// UTF-8 without a control character. ERROR_INVALID_PARAMETER otherwise.
DWORD CheckValueName(std::string_view name);

// Splits a backslash-separated sub-key path into its components. The empty path names the key
// itself; one trailing backslash is allowed. A leading backslash or an empty component is
// ERROR_BAD_PATHNAME; a bad component as CheckKeyName says.
DWORD SplitKeyPath(std::string_view path, std::vector<std::string_view>* components);

// The form under which names are compared: two names equal without regard to case fold equal.
std::string FoldName(std::string_view name);

}  // namespace qvx::reg
