// Parsing full key paths.
#include "tools/qvx-reg/key_path.h"

#include <vector>

#include "platform/base/strings.h"
#include "platform/registry/key_names.h"

namespace qvx::regtool {
namespace {

struct RootName {
    const char* full;
    const char* short_name;
    HKEY key;
};

const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
};

}  // namespace

KeyPath KeyPath::Child(std::string_view name) const {
    KeyPath child = *this;
    child.sub_key = sub_key.empty() ? std::string(name) : sub_key + "\\" + std::string(name);
    return child;
}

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
        if (reg::SplitKeyPath(rest, &components) != ERROR_SUCCESS) return std::nullopt;
        KeyPath path{candidate.key, candidate.full, {}};
        for (const std::string_view component : components)
            path = path.Child(component);
        return path;
    }
    return std::nullopt;
}

}  // namespace qvx::regtool
