// The system's texts for its error codes: FormatMessage, as programs use it to show a failure
// ("%s (%s)" with the error text and what failed).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/win32/local_memory.h"
#include "platform/win32/win_types.h"

namespace win {

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// Language identifiers: the primary language in the low 10 bits, the sub-language above.
inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr WORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<WORD>((sub << 10) | primary);
}

// The message text for message_id, with the platform's rules:
// - FORMAT_MESSAGE_FROM_SYSTEM: the system's English text of a Win32 error, ending in "\r\n"
//   (also for an HRESULT of the Win32 facility, 0x8007xxxx); an unknown code fails with
//   ERROR_MR_MID_NOT_FOUND. The language may be 0, the neutral, user or system default, or
//   English (US); any other fails with ERROR_RESOURCE_LANG_NOT_FOUND (only English is here).
//   FROM_HMODULE alone fails with ERROR_RESOURCE_TYPE_NOT_FOUND: no module of this layer
//   carries a message table. FORMAT_MESSAGE_FROM_STRING formats `source` itself.
// - Escapes are processed (%n line break, %r, %t, "% ", %., %!, %%, and %0, which ends the text
//   there without its line break); inserts %1..%99 are copied as they stand with
//   FORMAT_MESSAGE_IGNORE_INSERTS, else taken from `arguments` (FORMAT_MESSAGE_ARGUMENT_ARRAY: an
//   array of pointer-sized values; otherwise a va_list whose arguments are all pointer-sized),
//   formatted with their "!...!" printf format ("!s!" when none); null arguments fail with
//   ERROR_INVALID_PARAMETER.
// - The width in FORMAT_MESSAGE_MAX_WIDTH_MASK: 0 keeps the text's line breaks; the full mask
//   turns each of them into a space. Other widths are taken as 0 (no wrapping here).
// - FORMAT_MESSAGE_ALLOCATE_BUFFER: `buffer` is really a char** that receives a LocalAlloc
//   block of at least `size` bytes, which the caller frees with LocalFree. Without it, `size`
//   is the buffer's length in chars and a text that does not fit with its terminating zero
//   fails with ERROR_INSUFFICIENT_BUFFER.
// Returns the count of chars stored, without the terminating zero; 0 on failure.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                     char* buffer, DWORD size, va_list* arguments);

inline DWORD FormatMessage(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                           char* buffer, DWORD size, va_list* arguments) {
    return FormatMessageA(flags, source, message_id, language_id, buffer, size, arguments);
}

}  // namespace win
