// The kernel's registry calls over the configuration store: opening keys by absolute path,
// reading and writing values, and the table-driven RtlQueryRegistryValues. Per-user paths
// resolve to the calling thread's user ("\REGISTRY\USER\<SID>"; .DEFAULT for a system thread).
// Every call is for passive level only.
#pragma once

#include <memory>
#include <string>

#include "platform/base/handle_table.h"
#include "platform/nt/registry_backend.h"
#include "platform/nt/types.h"

namespace nt {

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x200;
inline constexpr ACCESS_MASK KEY_READ = 0x00020019;
inline constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    const UNICODE_STRING* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, const UNICODE_STRING* name,
                                       ULONG flags, HANDLE root, PVOID security) {
    *attributes =
        OBJECT_ATTRIBUTES{sizeof(OBJECT_ATTRIBUTES), root, name, flags, security, nullptr};
}

enum KEY_VALUE_INFORMATION_CLASS : ULONG {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes);
NTSTATUS ZwCreateKey(HANDLE* key, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes,
                     ULONG title_index, const UNICODE_STRING* class_name, ULONG options,
                     ULONG* disposition);
// Only KeyValuePartialInformation is offered. A buffer too short for the fixed part gives
// STATUS_BUFFER_TOO_SMALL, one too short for the data STATUS_BUFFER_OVERFLOW with the fixed
// part filled; result_length is the size needed either way.
NTSTATUS ZwQueryValueKey(HANDLE key, const UNICODE_STRING* name,
                         KEY_VALUE_INFORMATION_CLASS information_class, PVOID information,
                         ULONG length, ULONG* result_length);
NTSTATUS ZwSetValueKey(HANDLE key, const UNICODE_STRING* name, ULONG title_index, ULONG type,
                       const void* data, ULONG size);
NTSTATUS ZwClose(HANDLE handle);

// "\REGISTRY\USER\<SID of the calling thread's user>", or "\REGISTRY\USER\.DEFAULT" for a system
// thread. The buffer is pool memory (RtlFreeUnicodeString).
NTSTATUS RtlFormatCurrentUserKeyPath(UNICODE_STRING* path);

// RtlQueryRegistryValues.
inline constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
inline constexpr ULONG RTL_REGISTRY_SERVICES = 1;
inline constexpr ULONG RTL_REGISTRY_CONTROL = 2;
inline constexpr ULONG RTL_REGISTRY_WINDOWS_NT = 3;
inline constexpr ULONG RTL_REGISTRY_DEVICEMAP = 4;
inline constexpr ULONG RTL_REGISTRY_USER = 5;
inline constexpr ULONG RTL_REGISTRY_HANDLE = 0x40000000;
inline constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

inline constexpr ULONG RTL_QUERY_REGISTRY_SUBKEY = 0x00000001;
inline constexpr ULONG RTL_QUERY_REGISTRY_TOPKEY = 0x00000002;
inline constexpr ULONG RTL_QUERY_REGISTRY_REQUIRED = 0x00000004;
inline constexpr ULONG RTL_QUERY_REGISTRY_NOVALUE = 0x00000008;
inline constexpr ULONG RTL_QUERY_REGISTRY_NOEXPAND = 0x00000010;
inline constexpr ULONG RTL_QUERY_REGISTRY_DIRECT = 0x00000020;

using PRTL_QUERY_REGISTRY_ROUTINE = NTSTATUS (*)(const WCHAR* value_name, ULONG value_type,
                                                 PVOID value_data, ULONG value_length,
                                                 PVOID context, PVOID entry_context);

struct RTL_QUERY_REGISTRY_TABLE {
    PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
    ULONG Flags;
    const WCHAR* Name;
    PVOID EntryContext;
    ULONG DefaultType;
    PVOID DefaultData;
    ULONG DefaultLength;
};

// Walks the table until an entry with neither routine nor name. Direct entries store a
// REG_DWORD (or any value of up to 4 bytes) at EntryContext; a REG_SZ into the UNICODE_STRING
// at EntryContext (its buffer allocated from pool when it has none); larger values into a
// buffer whose negated size is the first LONG at EntryContext. A missing value takes the entry's
// default when it has one, fails a required entry with STATUS_OBJECT_NAME_NOT_FOUND, and is
// skipped otherwise.
NTSTATUS RtlQueryRegistryValues(ULONG relative_to, const WCHAR* path,
                                RTL_QUERY_REGISTRY_TABLE* query_table, PVOID context,
                                PVOID environment);

class KernelRegistry {
  public:
    KernelRegistry();
    ~KernelRegistry();

    // The store the calls read and write; by default an in-memory one (memory()).
    void set_backend(RegistryBackend* backend);
    RegistryBackend& backend() { return *backend_; }
    MemoryRegistry& memory() { return *memory_; }

    // Handles of open keys (their absolute paths).
    HANDLE Open(std::u16string path);
    std::shared_ptr<std::u16string> PathOf(HANDLE key);
    bool Close(HANDLE key);
    std::size_t open_count() const { return keys_.size(); }

  private:
    std::unique_ptr<MemoryRegistry> memory_;
    RegistryBackend* backend_;
    qvx::HandleTable<std::u16string> keys_{0x80};
};

}  // namespace nt
