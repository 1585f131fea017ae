// FormatMessage over the system's table of error texts (platform/base/status.cpp keeps it).
#include "platform/win32/error_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/last_error.h"

namespace win {
namespace {

constexpr DWORD kResourceTypeNotFound = 1813;  // ERROR_RESOURCE_TYPE_NOT_FOUND
constexpr DWORD kResourceLangNotFound = 1815;  // ERROR_RESOURCE_LANG_NOT_FOUND
constexpr DWORD kFacilityWin32Error = 0x80070000;

// The languages the system's table answers for: it holds English (US) texts only.
bool SystemHasLanguage(DWORD language_id) {
    switch (language_id) {
        case 0:
        case MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT):
        case MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT):
        case MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL):
        case MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US):
            return true;
        default:
            return false;
    }
}

// Where the arguments of the inserts come from.
class Arguments {
  public:
    Arguments(DWORD flags, va_list* list)
        : array_((flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0), list_(list) {}
    bool present() const { return list_ != nullptr; }

    // The argument of insert `number` (1-based), pointer-sized as the platform reads it.
    std::uintptr_t Get(int number) const {
        if (array_) return reinterpret_cast<const std::uintptr_t*>(list_)[number - 1];
        va_list copy;
        va_copy(copy, *list_);
        std::uintptr_t value = 0;
        for (int k = 0; k < number; ++k)
            value = va_arg(copy, std::uintptr_t);
        va_end(copy);
        return value;
    }

  private:
    bool array_;
    va_list* list_;
};

// One insert with its printf format ("s" when the text gives none), or nothing when the format
// is one this layer does not take.
std::optional<std::string> FormatInsert(std::uintptr_t value, std::string_view spec) {
    if (spec.empty()) return std::nullopt;
    const char conversion = spec.back();
    // Only flags, a width and a precision reach the C library's format; the length modifiers
    // are dropped (arguments are 32-bit values as the platform's callers pass them), and any
    // other character refuses the format, so that text from a caller never becomes a
    // conversion of its own.
    std::string_view rest = spec.substr(0, spec.size() - 1);
    for (const std::string_view modifier : {"I64", "I32", "ll", "l", "h", "w", "L", "I"}) {
        if (rest.size() >= modifier.size() && rest.ends_with(modifier)) {
            rest.remove_suffix(modifier.size());
            break;
        }
    }
    std::size_t at = rest.find_first_not_of("-+ #0");
    if (at == std::string_view::npos) at = rest.size();
    while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])))
        ++at;
    if (at < rest.size() && rest[at] == '.') {
        ++at;
        while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])))
            ++at;
    }
    if (at != rest.size()) return std::nullopt;
    const std::string flags_and_width(rest);
    const auto print = [](const std::string& format, auto argument) {
        const int length = std::snprintf(nullptr, 0, format.c_str(), argument);
        if (length < 0) return std::optional<std::string>();
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(text.data(), text.size(), format.c_str(), argument);
        text.pop_back();
        return std::optional<std::string>(std::move(text));
    };
    switch (conversion) {
        case 's':
        case 'S': {
            const auto* string = reinterpret_cast<const char*>(value);
            return print("%" + flags_and_width + "s", string ? string : "(null)");
        }
        case 'd':
        case 'i':
            return print("%" + flags_and_width + "d", static_cast<std::int32_t>(value));
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            return print("%" + flags_and_width + conversion, static_cast<std::uint32_t>(value));
        case 'c':
            return std::string(1, static_cast<char>(value));
        default:
            return std::nullopt;
    }
}

// An insert in a message text: "%" with one or two digits, then an optional "!spec!".
struct InsertRef {
    int number;
    std::string_view spec;  // the printf format, "s" when the text gives none
    std::size_t after;      // the index just past the insert
};

// Reads the insert whose first digit is at `digit`.
InsertRef ParseInsert(std::string_view text, std::size_t digit) {
    std::size_t end = digit + 1;
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    InsertRef insert{std::stoi(std::string(text.substr(digit, end - digit))), "s", end};
    if (end < text.size() && text[end] == '!') {
        const std::size_t close = text.find('!', end + 1);
        if (close != std::string_view::npos) {
            insert.spec = text.substr(end + 1, close - end - 1);
            insert.after = close + 1;
        }
    }
    return insert;
}

// The escapes other than inserts: what "%" followed by `next` stands for. "%0" is handled by
// the caller; "%%", "% ", "%.", "%!" and any other character stand for themselves.
std::string_view Escape(const char& next) {
    switch (next) {
        case 'n':
            return "\r\n";
        case 'r':
            return "\r";
        case 't':
            return "\t";
        default:
            return std::string_view(&next, 1);
    }
}

// Expands the escapes and inserts of a message text; false (with the last error set) when an
// insert cannot be filled.
bool Expand(std::string_view text, DWORD flags, const Arguments& arguments, std::string& out) {
    const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    const bool ignore_inserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A line break of the text itself; the full width mask turns it into a space.
            out += width == FORMAT_MESSAGE_MAX_WIDTH_MASK ? " " : "\r\n";
            ++i;
        } else if (c != '%' || i + 1 == text.size()) {
            out += c;
        } else if (text[i + 1] == '0') {
            return true;  // the text ends here, without its line break
        } else if (!std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += Escape(text[++i]);
        } else {
            const InsertRef insert = ParseInsert(text, i + 1);
            if (ignore_inserts) {
                out += text.substr(i, insert.after - i);
            } else {
                const std::optional<std::string> value =
                    arguments.present() ? FormatInsert(arguments.Get(insert.number), insert.spec)
                                        : std::nullopt;
                if (!value) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return false;
                }
                out += *value;
            }
            i = insert.after - 1;
        }
    }
    return true;
}

// The raw text the call asks for, or nothing with the last error set.
std::optional<std::string_view> FindMessage(DWORD flags, const void* source, DWORD message_id,
                                            DWORD language_id) {
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (source == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        return std::string_view(static_cast<const char*>(source));
    }
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
        SetLastError((flags & FORMAT_MESSAGE_FROM_HMODULE) ? kResourceTypeNotFound
                                                           : ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    if (!SystemHasLanguage(language_id)) {
        SetLastError(kResourceLangNotFound);
        return std::nullopt;
    }
    DWORD code = message_id;
    if ((code & 0xFFFF0000) == kFacilityWin32Error) code &= 0xFFFF;
    const char* text = qvx::Win32ErrorText(code);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return std::nullopt;
    }
    return std::string_view(text);
}

}  // namespace

DWORD FormatMessageA(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                     char* buffer, DWORD size, va_list* arguments) {
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<std::string_view> message =
        FindMessage(flags, source, message_id, language_id);
    if (!message) return 0;
    std::string text;
    if (!Expand(*message, flags, Arguments(flags, arguments), text)) return 0;

    const std::size_t needed = text.size() + 1;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        const std::size_t bytes = std::max<std::size_t>(needed, size);
        auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (block == nullptr) return 0;
        std::memcpy(block, text.c_str(), needed);
        *reinterpret_cast<char**>(buffer) = block;
    } else {
        if (needed > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, text.c_str(), needed);
    }
    return static_cast<DWORD>(text.size());
}

}  // namespace win
