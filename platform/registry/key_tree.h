// The statements on the key and value tables, by key id, for use inside one of the store's
// transactions. Names are checked by the caller; comparisons use their folded form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/database.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/security_descriptor.h"

namespace qvx::reg {

using KeyId = std::int64_t;

// Parent id of the roots (HKEY_LOCAL_MACHINE, HKEY_USERS); no key has this id.
inline constexpr KeyId kNoParent = 0;

struct KeyRecord {
    // A key the store itself relies on (a root, the classes key, the .DEFAULT user): never
    // deleted.
    bool fixed = false;
    SecurityDescriptor security;
};

class KeyTree {
  public:
    explicit KeyTree(Database& db) : db_(db) {}

    // ERROR_KEY_DELETED when no key has the id (any more).
    DWORD Exists(KeyId id);
    DWORD Lookup(KeyId id, KeyRecord* record);
    // ERROR_FILE_NOT_FOUND when the parent has no such sub-key.
    DWORD FindChild(KeyId parent, std::string_view name, KeyId* child);
    DWORD InsertKey(KeyId parent, std::string_view name, const SecurityDescriptor& security,
                    bool fixed, KeyId* id);
    // Removes a key without sub-keys, with its values.
    DWORD DeleteKey(KeyId id);
    // How many levels below its root (HKEY_LOCAL_MACHINE or HKEY_USERS, at level 0) the key is.
    DWORD Depth(KeyId id, DWORD* depth);
    // The ids of the key's sub-keys, in no particular order.
    DWORD Children(KeyId id, std::vector<KeyId>* children);
    DWORD SetSecurity(KeyId id, const SecurityDescriptor& security);

    // Sub-keys in the order of their folded names; ERROR_NO_MORE_ITEMS past the last.
    DWORD SubKeyAt(KeyId id, DWORD index, std::string* name);
    DWORD CountSubKeys(KeyId id, DWORD* count);
    DWORD Info(KeyId id, KeyInfo* info);

    // ERROR_FILE_NOT_FOUND when the key has no such value.
    DWORD GetValue(KeyId id, std::string_view name, RegValue* value);
    // Creates the value or replaces its type and data; a replaced value keeps its name's case
    // and its place in the enumeration order.
    DWORD PutValue(KeyId id, std::string_view name, const RegValue& value);
    DWORD DeleteValue(KeyId id, std::string_view name);
    // Values in the order they were created; ERROR_NO_MORE_ITEMS past the last.
    DWORD ValueAt(KeyId id, DWORD index, std::string* name, RegValue* value);

  private:
    DWORD ReadKeyInfo(KeyId id, KeyInfo* info);
    DWORD ReadValueInfo(KeyId id, KeyInfo* info);

    Database& db_;
};

}  // namespace qvx::reg
