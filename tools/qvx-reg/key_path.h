// Full key paths as users write them: a root (HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER or
// HKCU, HKEY_USERS or HKU, HKEY_CLASSES_ROOT or HKCR, in any letter case) and a sub-key path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"

namespace qvx::regtool {

struct KeyPath {
    HKEY root = nullptr;
    std::string root_name;  // the root's full name, as written back out
    std::string sub_key;    // empty for the root itself

    // "HKEY_LOCAL_MACHINE\SOFTWARE\Foo".
    std::string Text() const { return sub_key.empty() ? root_name : root_name + "\\" + sub_key; }
    KeyPath Child(std::string_view name) const;
    // How many levels below HKEY_LOCAL_MACHINE or HKEY_USERS the key lies (HKEY_CURRENT_USER is
    // a key under HKEY_USERS, HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes), to
    // compare with reg::kMaxKeyDepth.
    std::size_t Depth() const;
};

// nullopt when the root is unknown or the sub-key path is malformed (leading, doubled or more
// than one trailing backslash; a bad name); a single trailing backslash is dropped.
std::optional<KeyPath> ParseKeyPath(std::string_view text);

}  // namespace qvx::regtool
