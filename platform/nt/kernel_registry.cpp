// Kernel registry calls.
#include "platform/nt/kernel_registry.h"

#include <cstring>

#include "platform/nt/irql.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// RequirePassive reports the violation itself. The STATUS_UNSUCCESSFUL the callers return is only
// seen when the installed handler does not abort.
bool RegistryAllowed(const char* call) {
    return RequirePassive(ViolationKind::PageableAbovePassive, call);
}

std::u16string CurrentUserPath() {
    // Each char of the SID string is widened to one UTF-16 unit. A thread with no SID gets the
    // .DEFAULT profile.
    const std::string& sid = KeGetCurrentThread()->user_sid;
    return u"\\REGISTRY\\USER\\" +
           (sid.empty() ? std::u16string(u".DEFAULT") : std::u16string(sid.begin(), sid.end()));
}

// The absolute path an open names: relative to a root key handle, or absolute.
NTSTATUS PathOfAttributes(const OBJECT_ATTRIBUTES* attributes, std::u16string* path) {
    KernelRegistry& registry = CurrentKernel().registry();
    const std::u16string_view name = attributes->ObjectName ? View(*attributes->ObjectName) : u"";
    // With a root handle the name is relative to the key's stored path. An empty or missing name
    // opens the root itself, and a handle no longer in the table gives STATUS_INVALID_HANDLE.
    if (attributes->RootDirectory != nullptr) {
        const auto root = registry.PathOf(attributes->RootDirectory);
        if (!root) return STATUS_INVALID_HANDLE;
        *path = *root + (name.empty() ? u"" : u"\\" + std::u16string(name));
        return STATUS_SUCCESS;
    }
    // The check is case-insensitive. Because folding strips trailing backslashes, a bare
    // "\Registry\" folds to "\REGISTRY" and is rejected. The path is kept as given, and the
    // backend folds it on each lookup.
    if (!FoldRegistryName(name).starts_with(u"\\REGISTRY\\")) return STATUS_OBJECT_PATH_NOT_FOUND;
    *path = std::u16string(name);
    return STATUS_SUCCESS;
}

std::u16string BaseOf(ULONG relative_to, const WCHAR* path) {
    const std::u16string_view rest = path != nullptr ? std::u16string_view(path) : u"";
    const std::u16string tail = rest.empty() ? u"" : u"\\" + std::u16string(rest);
    // Only the low 16 bits pick the base, so RTL_REGISTRY_OPTIONAL and RTL_REGISTRY_HANDLE bits do
    // not change it. For example, RTL_REGISTRY_SERVICES with path "Beep" gives
    // "...\Services\Beep", and a null or empty path gives the base alone. RTL_REGISTRY_ABSOLUTE
    // and unknown values use the path as it is.
    switch (relative_to & 0xFFFF) {
        case RTL_REGISTRY_SERVICES:
            return u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services" + tail;
        case RTL_REGISTRY_CONTROL:
            return u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Control" + tail;
        case RTL_REGISTRY_WINDOWS_NT:
            return u"\\REGISTRY\\MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion" + tail;
        case RTL_REGISTRY_DEVICEMAP:
            return u"\\REGISTRY\\MACHINE\\HARDWARE\\DEVICEMAP" + tail;
        case RTL_REGISTRY_USER:
            return CurrentUserPath() + tail;
        default:
            return std::u16string(rest);
    }
}

// Stores a found value for a direct entry.
NTSTATUS StoreDirect(const RTL_QUERY_REGISTRY_TABLE& entry, const RegistryValue& value) {
    const ULONG length = static_cast<ULONG>(value.data.size());
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        auto* target = static_cast<UNICODE_STRING*>(entry.EntryContext);
        // The stored length includes the two-byte terminator: 10 bytes ("ABCD" plus NUL) give 4
        // chars and 8 bytes. A 0- or 1-byte value gives an empty string.
        const ULONG chars = length / 2 > 0 ? length / 2 - 1 : 0;  // without the terminator
        const ULONG bytes = chars * 2;
        // With no buffer, one of chars plus terminator is taken from paged pool and belongs to the
        // caller afterwards. A supplied buffer must hold the text and its terminator within
        // MaximumLength.
        if (target->Buffer == nullptr) {
            target->Buffer =
                static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, bytes + 2, PoolTag("RtlQ")));
            if (target->Buffer == nullptr) return STATUS_NO_MEMORY;
            target->MaximumLength = static_cast<USHORT>(bytes + 2);
        } else if (bytes + 2 > target->MaximumLength) {
            return STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(target->Buffer, value.data.data(), bytes);
        target->Buffer[chars] = 0;
        target->Length = static_cast<USHORT>(bytes);
        return STATUS_SUCCESS;
    }
    // Values of up to 4 bytes are copied straight over EntryContext. A shorter value, such as 2
    // bytes, leaves the remaining bytes as they were.
    if (length <= sizeof(ULONG)) {
        std::memcpy(entry.EntryContext, value.data.data(), length);
        return STATUS_SUCCESS;
    }
    LONG size = 0;
    std::memcpy(&size, entry.EntryContext, sizeof(size));
    // The first LONG must be negative, and its magnitude is the buffer size: -16 takes up to 16
    // bytes. Zero or a positive number counts as too small. The data then overwrites the buffer
    // from its start, size field included.
    if (size >= 0 || static_cast<ULONG>(-size) < length) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(entry.EntryContext, value.data.data(), length);
    return STATUS_SUCCESS;
}

// The value an entry gets when the store has none: its default, if it names one.
bool DefaultOf(const RTL_QUERY_REGISTRY_TABLE& entry, RegistryValue* value) {
    // REG_NONE as DefaultType means the entry names no default.
    if (entry.DefaultType == REG_NONE) return false;
    value->type = entry.DefaultType;
    ULONG length = entry.DefaultLength;
    // A REG_SZ default with DefaultLength 0 is measured up to its terminator: u"ab" gives (2 + 1)
    // * 2 = 6 bytes.
    if (length == 0 && entry.DefaultType == REG_SZ && entry.DefaultData != nullptr) {
        length = static_cast<ULONG>(
            (std::char_traits<char16_t>::length(static_cast<const WCHAR*>(entry.DefaultData)) + 1) *
            2);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(entry.DefaultData);
    value->data.assign(bytes, bytes + length);
    return true;
}

NTSTATUS QueryEntry(const std::u16string& key, const RTL_QUERY_REGISTRY_TABLE& entry,
                    PVOID context) {
    RegistryValue value;
    const NTSTATUS status =
        CurrentKernel().registry().backend().QueryValue(key, entry.Name, &value);
    if (!NT_SUCCESS(status)) {
        // A store that cannot be read is not a missing value.
        if (status != STATUS_OBJECT_NAME_NOT_FOUND) return status;
        if (entry.Flags & RTL_QUERY_REGISTRY_REQUIRED) return STATUS_OBJECT_NAME_NOT_FOUND;
        // A missing value that is neither required nor defaulted is skipped as success: nothing is
        // stored and no routine is called.
        if (!DefaultOf(entry, &value)) return STATUS_SUCCESS;
    }
    if (entry.Flags & RTL_QUERY_REGISTRY_DIRECT) return StoreDirect(entry, value);
    // value is local, so the data pointer the routine gets is valid only during the call.
    return entry.QueryRoutine(entry.Name, value.type, value.data.data(),
                              static_cast<ULONG>(value.data.size()), context, entry.EntryContext);
}

}  // namespace

KernelRegistry::KernelRegistry()
    : memory_(std::make_unique<MemoryRegistry>()), backend_(memory_.get()) {}

KernelRegistry::~KernelRegistry() = default;

void KernelRegistry::set_backend(RegistryBackend* backend) {
    // A null backend switches back to the owned in-memory store.
    backend_ = backend != nullptr ? backend : memory_.get();
}

HANDLE KernelRegistry::Open(std::u16string path) {
    // Each open gets a new handle, even for a path that is already open, so each handle needs its
    // own ZwClose.
    return qvx::ToHandle(keys_.insert(std::make_shared<std::u16string>(std::move(path))));
}

std::shared_ptr<std::u16string> KernelRegistry::PathOf(HANDLE key) {
    // The path is shared, so a caller's copy stays valid if the key is closed meanwhile. It is
    // null for a handle not in the table.
    return keys_.get(qvx::HandleValue(key));
}

bool KernelRegistry::Close(HANDLE key) {
    return keys_.remove(qvx::HandleValue(key)) != nullptr;
}

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK /*access*/, const OBJECT_ATTRIBUTES* attributes) {
    if (!RegistryAllowed("ZwOpenKey")) return STATUS_UNSUCCESSFUL;
    std::u16string path;
    if (const NTSTATUS status = PathOfAttributes(attributes, &path); !NT_SUCCESS(status)) {
        return status;
    }
    KernelRegistry& registry = CurrentKernel().registry();
    // ZwOpenKey never creates: the key must already exist in the backend.
    if (!registry.backend().KeyExists(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
    *key = registry.Open(std::move(path));
    return STATUS_SUCCESS;
}

NTSTATUS ZwCreateKey(HANDLE* key, ACCESS_MASK /*access*/, const OBJECT_ATTRIBUTES* attributes,
                     ULONG /*title_index*/, const UNICODE_STRING* /*class_name*/, ULONG /*options*/,
                     ULONG* disposition) {
    if (!RegistryAllowed("ZwCreateKey")) return STATUS_UNSUCCESSFUL;
    std::u16string path;
    if (const NTSTATUS status = PathOfAttributes(attributes, &path); !NT_SUCCESS(status)) {
        return status;
    }
    KernelRegistry& registry = CurrentKernel().registry();
    const bool existed = registry.backend().KeyExists(path);
    if (!existed) {
        // Only a missing key is created. With the in-memory store, creating a key also creates its
        // missing ancestors.
        if (const NTSTATUS status = registry.backend().CreateKey(path); !NT_SUCCESS(status)) {
            return status;
        }
    }
    // 2 and 1 are the REG_OPENED_EXISTING_KEY and REG_CREATED_NEW_KEY dispositions.
    if (disposition != nullptr) *disposition = existed ? 2 : 1;
    *key = registry.Open(std::move(path));
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE key, const UNICODE_STRING* name,
                         KEY_VALUE_INFORMATION_CLASS information_class, PVOID information,
                         ULONG length, ULONG* result_length) {
    if (!RegistryAllowed("ZwQueryValueKey")) return STATUS_UNSUCCESSFUL;
    if (information_class != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
    KernelRegistry& registry = CurrentKernel().registry();
    const auto path = registry.PathOf(key);
    if (!path) return STATUS_INVALID_HANDLE;
    RegistryValue value;
    if (const NTSTATUS status = registry.backend().QueryValue(*path, View(*name), &value);
        !NT_SUCCESS(status)) {
        return status;
    }
    // kFixed is the size of the header before Data. A 4-byte REG_DWORD therefore needs kFixed + 4
    // bytes.
    constexpr ULONG kFixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    const auto data_length = static_cast<ULONG>(value.data.size());
    *result_length = kFixed + data_length;
    if (length < kFixed) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(information);
    out->TitleIndex = 0;
    out->Type = value.type;
    out->DataLength = data_length;
    // An overflow returns with the header already filled, including DataLength.
    if (length < kFixed + data_length) return STATUS_BUFFER_OVERFLOW;
    std::memcpy(out->Data, value.data.data(), data_length);
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE key, const UNICODE_STRING* name, ULONG /*title_index*/, ULONG type,
                       const void* data, ULONG size) {
    if (!RegistryAllowed("ZwSetValueKey")) return STATUS_UNSUCCESSFUL;
    KernelRegistry& registry = CurrentKernel().registry();
    const auto path = registry.PathOf(key);
    if (!path) return STATUS_INVALID_HANDLE;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The value is copied, so the caller's buffer may be reused once this returns. The backend
    // fails if the key was deleted after the open.
    return registry.backend().SetValue(
        *path, View(*name), RegistryValue{type, std::vector<std::uint8_t>(bytes, bytes + size)});
}

NTSTATUS ZwClose(HANDLE handle) {
    // Only registry key handles are known here. Any other handle gives STATUS_INVALID_HANDLE.
    return CurrentKernel().registry().Close(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

NTSTATUS RtlFormatCurrentUserKeyPath(UNICODE_STRING* path) {
    const std::u16string text = CurrentUserPath();
    // Length counts bytes without a terminator. The pool block is 2 bytes larger, which
    // MaximumLength reports.
    const auto bytes = static_cast<USHORT>(text.size() * 2);
    auto* buffer =
        static_cast<WCHAR*>(CurrentKernel().pool().Allocate(PoolTag("Ustr"), bytes + 2u));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    std::memcpy(buffer, text.data(), bytes);
    *path = UNICODE_STRING{bytes, static_cast<USHORT>(bytes + 2), buffer};
    return STATUS_SUCCESS;
}

NTSTATUS RtlQueryRegistryValues(ULONG relative_to, const WCHAR* path,
                                RTL_QUERY_REGISTRY_TABLE* query_table, PVOID context,
                                PVOID /*environment*/) {
    if (!RegistryAllowed("RtlQueryRegistryValues")) return STATUS_UNSUCCESSFUL;
    Kernel& kernel = CurrentKernel();
    std::u16string base;
    // With RTL_REGISTRY_HANDLE, path carries an open key handle rather than text.
    if (relative_to & RTL_REGISTRY_HANDLE) {
        const auto root = kernel.registry().PathOf(const_cast<WCHAR*>(path));
        if (!root) return STATUS_INVALID_HANDLE;
        base = *root;
    } else {
        base = BaseOf(relative_to, path);
    }
    // The base key must exist before any entry is read, whatever flags relative_to has.
    if (!kernel.registry().backend().KeyExists(base)) return STATUS_OBJECT_NAME_NOT_FOUND;
    std::u16string key = base;
    for (RTL_QUERY_REGISTRY_TABLE* entry = query_table;
         entry->QueryRoutine != nullptr || entry->Name != nullptr; ++entry) {
        // key carries over between entries. A SUBKEY entry switches to base\Name for the entries
        // after it, and a TOPKEY entry returns them to the base.
        if (entry->Flags & RTL_QUERY_REGISTRY_TOPKEY) key = base;
        if (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) {
            key = base + u"\\" + std::u16string(entry->Name);
            // A missing subkey ends the whole walk. The SUBKEY entry itself reads no value.
            if (!kernel.registry().backend().KeyExists(key)) return STATUS_OBJECT_NAME_NOT_FOUND;
            continue;
        }
        if (entry->Name == nullptr) continue;  // routines for every value are not offered
        // The first failing entry stops the walk. Values stored by earlier entries stay stored.
        if (const NTSTATUS status = QueryEntry(key, *entry, context); !NT_SUCCESS(status)) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace nt
