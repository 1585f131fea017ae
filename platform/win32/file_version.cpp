// Version blocks made from the version data a module declares, and queries of them.
#include "platform/win32/file_version.h"

#include <dlfcn.h>

#include <cstring>
#include <string_view>

#include "platform/win32/last_error.h"
#include "platform/win32/module_table.h"

namespace win {

namespace {

constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

// Reads the module's declared data: from the library as a file, opened only long enough to copy
// the record (its attach does not run). ERROR_SUCCESS or the error GetFileVersionInfoSize gives.
DWORD ReadVersionData(const char* file_name, ModuleVersionData* data) {
    if (file_name == nullptr) return ERROR_FILE_NOT_FOUND;
    const auto entry = FindModuleEntry(file_name);
    if (!entry) return ERROR_FILE_NOT_FOUND;
    const std::string path = FindModuleFile(*entry);
    if (path.empty()) return ERROR_FILE_NOT_FOUND;
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
    const void* declared = FindOwnSymbol(library, kModuleVersionName);
    if (declared != nullptr) std::memcpy(data, declared, sizeof *data);
    dlclose(library);
    return declared != nullptr ? ERROR_SUCCESS : ERROR_RESOURCE_DATA_NOT_FOUND;
}

DWORD Pack(WORD high, WORD low) {
    return (static_cast<DWORD>(high) << 16) | low;
}

VS_VERSIONINFO_BLOCK MakeBlock(const ModuleVersionData& data) {
    VS_VERSIONINFO_BLOCK block{};
    block.wLength = sizeof block;
    block.wValueLength = sizeof block.Value;
    block.wType = 0;  // binary
    std::memcpy(block.szKey, kVersionKey, sizeof kVersionKey);
    VS_FIXEDFILEINFO& fixed = block.Value;
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = Pack(data.file_version[0], data.file_version[1]);
    fixed.dwFileVersionLS = Pack(data.file_version[2], data.file_version[3]);
    fixed.dwProductVersionMS = Pack(data.product_version[0], data.product_version[1]);
    fixed.dwProductVersionLS = Pack(data.product_version[2], data.product_version[3]);
    fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    fixed.dwFileFlags = data.file_flags;
    fixed.dwFileOS = VOS__WINDOWS32;
    fixed.dwFileType = data.file_type;
    return block;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(const char* file_name, DWORD* handle) {
    if (handle != nullptr) *handle = 0;
    ModuleVersionData data;
    if (const DWORD error = ReadVersionData(file_name, &data)) {
        SetLastError(error);
        return 0;
    }
    return sizeof(VS_VERSIONINFO_BLOCK);
}

BOOL GetFileVersionInfoA(const char* file_name, DWORD, DWORD size, void* data) {
    ModuleVersionData declared;
    if (const DWORD error = ReadVersionData(file_name, &declared)) return Fail(error);
    if (data == nullptr || size < sizeof(VS_VERSIONINFO_BLOCK))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    const VS_VERSIONINFO_BLOCK block = MakeBlock(declared);
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

BOOL VerQueryValueA(const void* block, const char* sub_block, void** buffer, UINT* length) {
    if (block == nullptr || sub_block == nullptr || buffer == nullptr || length == nullptr)
        return FALSE;
    WORD block_length;
    std::memcpy(&block_length, block, sizeof block_length);
    if (block_length < sizeof(VS_VERSIONINFO_BLOCK)) return FALSE;
    VS_VERSIONINFO_BLOCK header;
    std::memcpy(&header, block, sizeof header);
    if (header.wValueLength != sizeof header.Value ||
        std::memcmp(header.szKey, kVersionKey, sizeof kVersionKey) != 0 ||
        header.Value.dwSignature != VS_FFI_SIGNATURE)
        return FALSE;
    if (std::string_view(sub_block) != "\\") return FALSE;
    *buffer = static_cast<char*>(const_cast<void*>(block)) + offsetof(VS_VERSIONINFO_BLOCK, Value);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // namespace win
