// The kernel's registry calls carried out on the configuration store.
#include "platform/nt/store_registry_backend.h"

#include <span>
#include <vector>

#include "platform/base/strings.h"
#include "platform/registry/access_token.h"

namespace nt {

namespace {

struct StorePath {
    HKEY root = nullptr;
    std::string sub_key;  // UTF-8, relative to root
};

// "\REGISTRY\MACHINE[\rest]" and "\REGISTRY\USER[\rest]", without regard to letter case.
bool SplitKernelPath(std::u16string_view path, StorePath* out) {
    // Trailing backslashes are trimmed first, so "\REGISTRY\MACHINE\" names the root itself, with
    // an empty sub-key.
    while (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    // The folded copy is used only to match the prefix. The sub-key is cut from the unfolded path,
    // so its letter case reaches the store as written. Folding only changes letter case once
    // trailing backslashes are gone, so the prefix length fits both strings.
    const std::u16string folded = FoldRegistryName(path);
    struct Root {
        std::u16string_view prefix;
        HKEY key;
    };
    for (const Root& root : {Root{u"\\REGISTRY\\MACHINE", HKEY_LOCAL_MACHINE},
                             Root{u"\\REGISTRY\\USER", HKEY_USERS}}) {
        if (!folded.starts_with(root.prefix)) continue;
        const std::u16string_view rest = path.substr(root.prefix.size());
        // This refuses a longer first component: "\REGISTRY\MACHINEX" starts with the prefix, but
        // the next character is not a backslash.
        if (!rest.empty() && rest.front() != u'\\') continue;
        out->root = root.key;
        // For example, "\Registry\Machine\Software\X\" gives HKEY_LOCAL_MACHINE with "Software\X",
        // and a bare "\REGISTRY\USER" gives HKEY_USERS with an empty sub-key.
        out->sub_key = qvx::Utf16ToUtf8(rest.empty() ? rest : rest.substr(1));
        return true;
    }
    return false;
}

// Only these three types are converted. REG_DWORD, REG_BINARY and the others pass their bytes
// through unchanged.
bool IsStringType(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// ANSI bytes as the store keeps them, terminators included, to the kernel's UTF-16: one unit per
// byte, so the kernel sees twice the size user mode wrote.
std::vector<std::uint8_t> WideFromAnsi(std::span<const std::uint8_t> ansi) {
    // The view covers every byte, embedded and final zeros included, so each terminator of a
    // multi-string survives the conversion.
    const std::string_view text(reinterpret_cast<const char*>(ansi.data()), ansi.size());
    const std::u16string wide = qvx::Utf8ToUtf16(qvx::AnsiToUtf8(text));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(wide.size() * 2);
    for (const char16_t unit : wide) {
        // Each unit goes out low byte first. "A\0" becomes 41 00 00 00.
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// The kernel's UTF-16 (an odd last byte is dropped) to the ANSI bytes user mode reads.
std::vector<std::uint8_t> AnsiFromWide(std::span<const std::uint8_t> wide) {
    // Halving rounds down, so 5 bytes give 2 units and the fifth byte is dropped.
    std::u16string units(wide.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(wide[2 * i] | (wide[2 * i + 1] << 8));
    }
    const std::string ansi = qvx::Utf8ToAnsi(qvx::Utf16ToUtf8(units));
    return std::vector<std::uint8_t>(ansi.begin(), ansi.end());
}

}  // namespace

// A missing value (ERROR_FILE_NOT_FOUND) and a missing path stay distinct, as RegistryBackend's
// callers expect. Any error not listed becomes STATUS_UNSUCCESSFUL.
NTSTATUS NtStatusFromRegistryError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return STATUS_SUCCESS;
        case ERROR_FILE_NOT_FOUND:
            return STATUS_OBJECT_NAME_NOT_FOUND;
        case ERROR_PATH_NOT_FOUND:
            return STATUS_OBJECT_PATH_NOT_FOUND;
        case ERROR_ACCESS_DENIED:
            return STATUS_ACCESS_DENIED;
        case ERROR_INVALID_HANDLE:
            return STATUS_INVALID_HANDLE;
        case ERROR_KEY_DELETED:
            return STATUS_KEY_DELETED;
        case ERROR_INVALID_PARAMETER:
            return STATUS_INVALID_PARAMETER;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return STATUS_OBJECT_NAME_INVALID;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return STATUS_INSUFFICIENT_RESOURCES;
        case ERROR_MORE_DATA:
            return STATUS_BUFFER_OVERFLOW;
        case ERROR_BADDB:
        case ERROR_REGISTRY_CORRUPT:
            return STATUS_REGISTRY_CORRUPT;
        case ERROR_REGISTRY_IO_FAILED:
        case ERROR_CANTOPEN:
        case ERROR_CANTREAD:
        case ERROR_CANTWRITE:
        case ERROR_BUSY:
            return STATUS_REGISTRY_IO_FAILED;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Every call made through this session carries the local system token, whichever process caused
// it.
StoreRegistryBackend::StoreRegistryBackend(qvx::reg::Store& store)
    : session_(store, qvx::reg::LocalSystemToken()) {}

NTSTATUS StoreRegistryBackend::Open(std::u16string_view path, REGSAM access, HKEY* key) {
    StorePath where;
    if (!SplitKernelPath(path, &where)) return STATUS_OBJECT_NAME_NOT_FOUND;
    return NtStatusFromRegistryError(session_.OpenKey(where.root, where.sub_key, access, key));
}

bool StoreRegistryBackend::KeyExists(std::u16string_view path) {
    HKEY key = nullptr;
    // Existence means the key can be opened for query. Any failure, access denied included, reads
    // as absent.
    if (!NT_SUCCESS(Open(path, ::KEY_QUERY_VALUE, &key))) return false;
    session_.CloseKey(key);
    return true;
}

NTSTATUS StoreRegistryBackend::CreateKey(std::u16string_view path) {
    StorePath where;
    if (!SplitKernelPath(path, &where)) return STATUS_OBJECT_NAME_NOT_FOUND;
    HKEY key = nullptr;
    // The handle only confirms the creation, so it asks for query access alone and is closed at
    // once.
    const DWORD error =
        session_.CreateKey(where.root, where.sub_key, ::KEY_QUERY_VALUE, &key, nullptr);
    if (error != ERROR_SUCCESS) return NtStatusFromRegistryError(error);
    session_.CloseKey(key);
    return STATUS_SUCCESS;
}

NTSTATUS StoreRegistryBackend::QueryValue(std::u16string_view path, std::u16string_view name,
                                          RegistryValue* value) {
    HKEY key = nullptr;
    if (const NTSTATUS status = Open(path, ::KEY_QUERY_VALUE, &key); !NT_SUCCESS(status)) {
        return status;
    }
    qvx::reg::RegValue stored;
    // The key is closed before the error is checked, so the handle is released on both paths.
    const DWORD error = session_.QueryValue(key, qvx::Utf16ToUtf8(name), &stored);
    session_.CloseKey(key);
    if (error != ERROR_SUCCESS) return NtStatusFromRegistryError(error);
    value->type = stored.type;
    // String data is widened for the kernel, and other data is moved out of the store's record
    // without conversion.
    value->data = IsStringType(stored.type) ? WideFromAnsi(stored.data) : std::move(stored.data);
    return STATUS_SUCCESS;
}

NTSTATUS StoreRegistryBackend::SetValue(std::u16string_view path, std::u16string_view name,
                                        const RegistryValue& value) {
    HKEY key = nullptr;
    if (const NTSTATUS status = Open(path, ::KEY_SET_VALUE, &key); !NT_SUCCESS(status)) {
        return status;
    }
    const std::vector<std::uint8_t> data =
        IsStringType(value.type) ? AnsiFromWide(value.data) : value.data;
    const DWORD error = session_.SetValue(key, qvx::Utf16ToUtf8(name), value.type, data);
    // Closing comes before the error is mapped, so a failed write does not leave the handle open.
    session_.CloseKey(key);
    return NtStatusFromRegistryError(error);
}

}  // namespace nt
