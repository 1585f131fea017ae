// What the kernel's registry calls need from the configuration store: keys by absolute path
// ("\REGISTRY\MACHINE\...", "\REGISTRY\USER\<SID>\..."), values with their type and bytes,
// names compared without regard to letter case and kept as first written. The host binds the
// kernel to the configuration store (StoreRegistryBackend); tests may use MemoryRegistry.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nt/types.h"

namespace nt {

inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;

inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = MakeNtStatus(0x80000005);
inline constexpr NTSTATUS STATUS_REGISTRY_CORRUPT = MakeNtStatus(0xC000014C);
inline constexpr NTSTATUS STATUS_REGISTRY_IO_FAILED = MakeNtStatus(0xC000014D);
inline constexpr NTSTATUS STATUS_KEY_DELETED = MakeNtStatus(0xC000017C);

struct RegistryValue {
    ULONG type = REG_NONE;
    std::vector<std::uint8_t> data;
};

class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;
    virtual bool KeyExists(std::u16string_view path) = 0;
    // Creates the key and any missing parents.
    virtual NTSTATUS CreateKey(std::u16string_view path) = 0;
    // STATUS_OBJECT_NAME_NOT_FOUND for a missing value, STATUS_OBJECT_PATH_NOT_FOUND (or
    // STATUS_OBJECT_NAME_NOT_FOUND) for a missing key.
    virtual NTSTATUS QueryValue(std::u16string_view path, std::u16string_view name,
                                RegistryValue* value) = 0;
    virtual NTSTATUS SetValue(std::u16string_view path, std::u16string_view name,
                              const RegistryValue& value) = 0;
};

// An in-memory registry for tests and for a kernel without a store.
class MemoryRegistry final : public RegistryBackend {
  public:
    bool KeyExists(std::u16string_view path) override;
    NTSTATUS CreateKey(std::u16string_view path) override;
    NTSTATUS QueryValue(std::u16string_view path, std::u16string_view name,
                        RegistryValue* value) override;
    NTSTATUS SetValue(std::u16string_view path, std::u16string_view name,
                      const RegistryValue& value) override;

    // Helpers for tests: create the key as needed and set a value.
    void SetDword(std::u16string_view path, std::u16string_view name, ULONG value);
    void SetString(std::u16string_view path, std::u16string_view name, std::u16string_view text);

  private:
    struct Key {
        std::map<std::u16string, std::pair<std::u16string, RegistryValue>> values;  // folded name
    };
    std::mutex mutex_;
    std::map<std::u16string, Key> keys_;  // folded path
};

// Upper-case ASCII form of a key path or value name, with no trailing backslash.
std::u16string FoldRegistryName(std::u16string_view name);

}  // namespace nt
