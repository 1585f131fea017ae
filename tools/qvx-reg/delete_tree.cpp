// Deleting key trees.
#include "tools/qvx-reg/delete_tree.h"

#include <string>

#include "tools/qvx-reg/scoped_key.h"

namespace qvx::regtool {

DWORD DeleteTree(reg::Session& session, HKEY parent, std::string_view sub_key) {
    ScopedKey key(session);
    if (const DWORD error =
            session.OpenKey(parent, sub_key, KEY_ENUMERATE_SUB_KEYS, key.Receive())) {
        return error;
    }
    // Always the first sub-key: each one is gone when the next is asked for.
    std::string child;
    DWORD result = ERROR_SUCCESS;
    while ((result = session.EnumKey(key.Get(), 0, &child)) == ERROR_SUCCESS) {
        if (const DWORD error = DeleteTree(session, key.Get(), child)) return error;
    }
    if (result != ERROR_NO_MORE_ITEMS) return result;
    key.Reset();
    return session.DeleteKey(parent, sub_key);
}

}  // namespace qvx::regtool
