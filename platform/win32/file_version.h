// File version information of the suite's modules: GetFileVersionInfoSize, GetFileVersionInfo
// and VerQueryValue over the version data a module declares with QVX_MODULE_VERSION, looked up
// by the module's Windows name or a path ending in it.
#pragma once

#include <cstddef>

#include "platform/win32/win_types.h"

namespace win {

// The platform's fixed version record (52 bytes), VerQueryValue's answer for "\".
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // major in the high word, minor in the low word
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
inline constexpr DWORD VS_FF_DEBUG = 0x00000001;
inline constexpr DWORD VS_FF_PRERELEASE = 0x00000002;
inline constexpr DWORD VS_FF_PATCHED = 0x00000004;
inline constexpr DWORD VS_FF_PRIVATEBUILD = 0x00000008;
inline constexpr DWORD VS_FF_SPECIALBUILD = 0x00000020;
inline constexpr DWORD VOS__WINDOWS32 = 0x00000004;
inline constexpr DWORD VFT_APP = 0x00000001;
inline constexpr DWORD VFT_DLL = 0x00000002;

// What a module says about its version: four parts each (major, minor, then the two lower
// parts), the VS_FF_ flags and the VFT_ file type.
struct ModuleVersionData {
    WORD file_version[4];
    WORD product_version[4];
    DWORD file_flags;
    DWORD file_type;
};

// The exported name of a module's version data. The data is read without attaching the module.
inline constexpr char kModuleVersionName[] = "QvxModuleVersion";

// Declares the version data of the module it is written in (once, at namespace scope):
//   QVX_MODULE_VERSION({{5, 50, 0, 0}, {5, 5, 0, 0}, win::VS_FF_PRERELEASE, win::VFT_DLL});
#define QVX_MODULE_VERSION(...)                             \
    extern "C" __attribute__((visibility("default"), used)) \
    const ::win::ModuleVersionData QvxModuleVersion = __VA_ARGS__

// The block GetFileVersionInfo writes, laid out as the platform's version resource begins: a
// header keyed "VS_VERSION_INFO" and the fixed record (92 bytes).
struct VS_VERSIONINFO_BLOCK {
    WORD wLength;
    WORD wValueLength;
    WORD wType;
    WCHAR szKey[16];
    WORD wPadding;
    VS_FIXEDFILEINFO Value;
};
static_assert(sizeof(VS_VERSIONINFO_BLOCK) == 92);
static_assert(offsetof(VS_VERSIONINFO_BLOCK, Value) == 40);

// The size of the module's version block; 0 with ERROR_FILE_NOT_FOUND for a file that is not
// there (a name the module table does not know, or a library not found) and with
// ERROR_RESOURCE_DATA_NOT_FOUND for a module without version data. *handle is set to 0.
DWORD GetFileVersionInfoSizeA(const char* file_name, DWORD* handle);
inline DWORD GetFileVersionInfoSize(const char* file_name, DWORD* handle) {
    return GetFileVersionInfoSizeA(file_name, handle);
}

// Writes the block into data; ERROR_INSUFFICIENT_BUFFER when size is below the block's size,
// else the failures of GetFileVersionInfoSize. The handle is not used.
BOOL GetFileVersionInfoA(const char* file_name, DWORD handle, DWORD size, void* data);
inline BOOL GetFileVersionInfo(const char* file_name, DWORD handle, DWORD size, void* data) {
    return GetFileVersionInfoA(file_name, handle, size, data);
}

// "\" gives the VS_FIXEDFILEINFO inside the block and its size in bytes. Nothing else is in the
// block (no caller asks for the string or translation tables): FALSE, *buffer and *length
// untouched.
BOOL VerQueryValueA(const void* block, const char* sub_block, void** buffer, UINT* length);
inline BOOL VerQueryValue(const void* block, const char* sub_block, void** buffer, UINT* length) {
    return VerQueryValueA(block, sub_block, buffer, length);
}

}  // namespace win
