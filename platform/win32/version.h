// The system's version as the calling process's flavour answers it: GetVersionEx's record and
// GetVersion's packed number.
#pragma once

#include "platform/win32/win_types.h"

namespace win {

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The platform's ANSI version record (148 bytes); the caller sets dwOSVersionInfoSize.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    // NT: the build. 9x: the build in the low word, major and minor in the high word's bytes.
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
using OSVERSIONINFO = OSVERSIONINFOA;

// Fills the record for the process's flavour; FALSE with ERROR_INSUFFICIENT_BUFFER when
// dwOSVersionInfoSize is not the record's size (the extended record is not offered: no caller
// asks for it).
BOOL GetVersionExA(OSVERSIONINFOA* info);
inline BOOL GetVersionEx(OSVERSIONINFOA* info) {
    return GetVersionExA(info);
}

// Major version in the low byte, minor in the next; NT: the build in the high word; 9x: the
// high bit set and the build in the high word's other 15 bits.
DWORD GetVersion();

}  // namespace win
