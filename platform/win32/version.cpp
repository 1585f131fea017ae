// The version numbers of each flavour, given out by GetVersionEx and GetVersion.
#include "platform/win32/version.h"

#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace win {

namespace {

struct FlavourVersion {
    DWORD major;
    DWORD minor;
    DWORD build;
    DWORD platform;
    // The released systems without a service pack for 9x, the last service pack for NT.
    const char* csd;
};

FlavourVersion VersionOf(Flavour flavour) {
    switch (flavour) {
        case Flavour::kWin95:
            return {4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, ""};
        case Flavour::kWin98:
            return {4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, ""};
        case Flavour::kNt4:
            return {4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6"};
        case Flavour::kWin2000:
            return {5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4"};
    }
    return {};
}

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const FlavourVersion version = VersionOf(Process::Current().flavour());
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    if (version.platform == VER_PLATFORM_WIN32_WINDOWS)
        info->dwBuildNumber |= (version.major << 24) | (version.minor << 16);
    info->dwPlatformId = version.platform;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::strncpy(info->szCSDVersion, version.csd, sizeof info->szCSDVersion - 1);
    return TRUE;
}

DWORD GetVersion() {
    const FlavourVersion version = VersionOf(Process::Current().flavour());
    DWORD high = version.build & 0xFFFF;
    if (version.platform == VER_PLATFORM_WIN32_WINDOWS) high = 0x8000 | (version.build & 0x7FFF);
    return (high << 16) | (version.minor << 8) | version.major;
}

}  // namespace win
