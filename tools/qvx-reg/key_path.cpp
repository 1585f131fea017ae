// Parsing full key paths.
#include "tools/qvx-reg/key_path.h"

#include <algorithm>
#include <vector>

#include "platform/base/strings.h"
#include "platform/registry/key_names.h"

namespace qvx::regtool {
namespace {

// Each entry pairs a root's full and short names with its handle.
struct RootName {
    const char* full;
    const char* short_name;
    HKEY key;
    // HKCU counts 1, for its key under HKEY_USERS. HKCR counts 2, for SOFTWARE\Classes.
    std::size_t depth;  // of the root's key below HKEY_LOCAL_MACHINE or HKEY_USERS
};

const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE, 0},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER, 1},
    {"HKEY_USERS", "HKU", HKEY_USERS, 0},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT, 2},
};

}  // namespace

KeyPath KeyPath::Child(std::string_view name) const {
    KeyPath child = *this;
    // For a root, the child is just the name. Otherwise it is joined with a backslash: "A" plus
    // "B" gives "A\B".
    child.sub_key = sub_key.empty() ? std::string(name) : sub_key + "\\" + std::string(name);
    return child;
}

// A root not in kRoots contributes 0.
std::size_t KeyPath::Depth() const {
    std::size_t depth = 0;
    for (const RootName& candidate : kRoots) {
        if (candidate.key == root) depth = candidate.depth;
    }
    if (sub_key.empty()) return depth;
    // For example, HKCR\A\B gives 2 + 1 + 1 = 4: the offset, plus one, plus one per backslash.
    return depth + 1 + static_cast<std::size_t>(std::count(sub_key.begin(), sub_key.end(), '\\'));
}

// The root matches by full or short name in any letter case. root_name is always stored as the
// full name, so "hklm\Soft" prints back as "HKEY_LOCAL_MACHINE\Soft".
std::optional<KeyPath> ParseKeyPath(std::string_view text) {
    const auto separator = text.find('\\');
    const std::string_view root = text.substr(0, separator);
    const std::string_view rest =
        separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
    for (const RootName& candidate : kRoots) {
        if (!EqualsNoCase(root, candidate.full) && !EqualsNoCase(root, candidate.short_name)) {
            continue;
        }
        std::vector<std::string_view> components;
        // SplitKeyPath validates the rest of the path. Rejoining its components drops a single
        // trailing backslash.
        if (reg::SplitKeyPath(rest, &components) != ERROR_SUCCESS) return std::nullopt;
        KeyPath path{candidate.key, candidate.full, {}};
        for (const std::string_view component : components) {
            if (!path.sub_key.empty()) path.sub_key += '\\';
            path.sub_key += component;
        }
        return path;
    }
    // This is reached only when no root name matched.
    return std::nullopt;
}

}  // namespace qvx::regtool
