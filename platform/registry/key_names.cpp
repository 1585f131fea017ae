// Name checks, path splitting and folding.
#include "platform/registry/key_names.h"

#include "platform/base/strings.h"
#include "platform/registry/registry_types.h"

namespace qvx::reg {
namespace {

// Length of the UTF-8 sequence that starts with `lead` and its smallest code point; 0 for a
// byte that cannot start one.
int SequenceLength(unsigned char lead, char32_t* minimum) {
    // Lead bytes 0xC0-0xDF, 0xE0-0xEF and 0xF0-0xF7 open 2-, 3- and 4-byte sequences; continuation
    // bytes and 0xF8 upward return 0. The minimum lets the caller reject overlong forms.
    if (lead < 0x80) return *minimum = 0, 1;
    if ((lead & 0xE0) == 0xC0) return *minimum = 0x80, 2;
    if ((lead & 0xF0) == 0xE0) return *minimum = 0x800, 3;
    if ((lead & 0xF8) == 0xF0) return *minimum = 0x10000, 4;
    return 0;
}

bool HasControlCharacter(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

}  // namespace

std::optional<std::size_t> Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t minimum = 0;
        const int length = SequenceLength(static_cast<unsigned char>(utf8[i]), &minimum);
        if (length == 0 || i + length > utf8.size()) return std::nullopt;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead keeps 7 - length payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For é (C3 A9), 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms (C0 80 decodes to 0, below 0x80), code points past U+10FFFF and
        // surrogates are all treated as invalid UTF-8.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        // Code points from U+10000 take a surrogate pair in UTF-16, so they count as two
        // characters against the limits.
        units += cp >= 0x10000 ? 2 : 1;
        i += length;
    }
    return units;
}

DWORD CheckKeyName(std::string_view name) {
    const auto length = Utf16Length(name);
    // The empty key name fails here because its length is 0, whereas a value name may be empty.
    if (!length || *length == 0 || *length > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    if (name.find('\\') != std::string_view::npos || HasControlCharacter(name)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

DWORD CheckValueName(std::string_view name) {
    const auto length = Utf16Length(name);
    if (!length || *length > kMaxValueNameChars || HasControlCharacter(name)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

DWORD SplitKeyPath(std::string_view path, std::vector<std::string_view>* components) {
    components->clear();
    if (path.empty()) return ERROR_SUCCESS;
    if (path.front() == '\\') return ERROR_BAD_PATHNAME;
    if (path.back() == '\\') path.remove_suffix(1);
    while (true) {
        const auto separator = path.find('\\');
        const std::string_view component = path.substr(0, separator);
        if (component.empty()) return ERROR_BAD_PATHNAME;
        if (const DWORD error = CheckKeyName(component); error != ERROR_SUCCESS) return error;
        // The components are views into the caller's path, so they stay valid only while that text
        // lives.
        components->push_back(component);
        if (separator == std::string_view::npos) return ERROR_SUCCESS;
        path.remove_prefix(separator + 1);
    }
}

std::string FoldName(std::string_view name) {
    return qvx::FoldCase(name);
}

}  // namespace qvx::reg
