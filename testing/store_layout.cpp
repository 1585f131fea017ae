// Registry layouts written into the store.
#include "testing/store_layout.h"

namespace testing_support {

DWORD WriteLayout(const RegistryLayout& layout, qvx::reg::Session& session) {
    using namespace qvx::reg;
    for (const auto& k : layout.keys()) {
        const std::string_view path = k.path;
        // The path is split at its first backslash, so "HKU\.DEFAULT\X" gives root "HKU" and
        // sub-key ".DEFAULT\X".
        const std::size_t slash = path.find('\\');
        const std::string_view root_name = path.substr(0, slash);
        const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
        HKEY root = HKEY_LOCAL_MACHINE;
        if (root_name == "HKU") {
            root = HKEY_USERS;
        } else if (root_name != "HKLM") {
            // An unknown root stops the write here, but keys already written by earlier iterations
            // stay in the store.
            return ERROR_INVALID_PARAMETER;
        }
        HKEY key = nullptr;
        DWORD disposition = 0;
        DWORD status = session.CreateKey(root, rest, KEY_ALL_ACCESS, &key, &disposition);
        if (status != ERROR_SUCCESS) return status;
        for (const auto& v : k.values) {
            status = session.SetValue(key, v.name, v.value.type, v.value.data);
            // On a failed SetValue, the loop stops, the key is still closed below, and then this
            // status is returned.
            if (status != ERROR_SUCCESS) break;
        }
        session.CloseKey(key);
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

}  // namespace testing_support
