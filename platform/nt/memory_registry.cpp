// The in-memory registry.
#include "platform/nt/registry_backend.h"

namespace nt {

// Only ASCII a-z are upper-cased; other characters are kept. Trailing backslashes are removed, so
// "\Registry\Machine\" and "\REGISTRY\MACHINE" name the same key.
std::u16string FoldRegistryName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    while (!folded.empty() && folded.back() == u'\\')
        folded.pop_back();
    return folded;
}

bool MemoryRegistry::KeyExists(std::u16string_view path) {
    std::lock_guard held(mutex_);
    return keys_.count(FoldRegistryName(path)) != 0;
}

NTSTATUS MemoryRegistry::CreateKey(std::u16string_view path) {
    const std::u16string folded = FoldRegistryName(path);
    std::lock_guard held(mutex_);
    // Searching from index 1 skips the leading backslash, so no empty key is made.
    // "\REGISTRY\MACHINE\X" adds "\REGISTRY", then "\REGISTRY\MACHINE", then itself. try_emplace
    // leaves existing keys and their values untouched.
    for (std::size_t at = folded.find(u'\\', 1); at != std::u16string::npos;
         at = folded.find(u'\\', at + 1)) {
        keys_.try_emplace(folded.substr(0, at));
    }
    keys_.try_emplace(folded);
    return STATUS_SUCCESS;
}

NTSTATUS MemoryRegistry::QueryValue(std::u16string_view path, std::u16string_view name,
                                    RegistryValue* value) {
    std::lock_guard held(mutex_);
    const auto key = keys_.find(FoldRegistryName(path));
    if (key == keys_.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Value names are folded too, so lookups ignore ASCII case.
    const auto it = key->second.values.find(FoldRegistryName(name));
    if (it == key->second.values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    *value = it->second.second;
    return STATUS_SUCCESS;
}

NTSTATUS MemoryRegistry::SetValue(std::u16string_view path, std::u16string_view name,
                                  const RegistryValue& value) {
    std::lock_guard held(mutex_);
    const auto key = keys_.find(FoldRegistryName(path));
    if (key == keys_.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    auto& slot = key->second.values[FoldRegistryName(name)];
    // The first spelling of a name is kept for good. Later sets in another case replace only the
    // value.
    if (slot.first.empty()) slot.first = std::u16string(name);
    slot.second = value;
    return STATUS_SUCCESS;
}

void MemoryRegistry::SetDword(std::u16string_view path, std::u16string_view name, ULONG value) {
    CreateKey(path);
    // Bytes are stored least significant first: 0x12345678 becomes 78 56 34 12.
    RegistryValue v{REG_DWORD, std::vector<std::uint8_t>(4)};
    for (int i = 0; i < 4; ++i)
        v.data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    SetValue(path, name, v);
}

void MemoryRegistry::SetString(std::u16string_view path, std::u16string_view name,
                               std::u16string_view text) {
    CreateKey(path);
    // Text is stored as UTF-16 little-endian plus a two-byte terminator: u"ab" gives 6 bytes.
    RegistryValue v{REG_SZ, {}};
    for (char16_t c : text) {
        v.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        v.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    SetValue(path, name, v);
}

}  // namespace nt
