// Writing key trees in the text form.
#include <vector>

#include "tools/qvx-reg/reg_file.h"
#include "tools/qvx-reg/scoped_key.h"

namespace qvx::regtool {
namespace {

// The key's own lines, and the names of its sub-keys.
DWORD ExportKey(reg::Session& session, const KeyPath& path, std::string* text,
                std::vector<std::string>* sub_keys) {
    ScopedKey key(session);
    if (const DWORD error = session.OpenKey(path.root, path.sub_key, KEY_READ, key.Receive())) {
        return error;
    }
    *text += KeyLine(path.Text());
    std::string name;
    reg::RegValue value;
    DWORD result = ERROR_SUCCESS;
    for (DWORD i = 0; (result = session.EnumValue(key.Get(), i, &name, &value)) == ERROR_SUCCESS;
         ++i) {
        *text += FormatValue(name, value) + "\n";
    }
    if (result != ERROR_NO_MORE_ITEMS) return result;
    *text += "\n";
    for (DWORD i = 0; (result = session.EnumKey(key.Get(), i, &name)) == ERROR_SUCCESS; ++i) {
        sub_keys->push_back(name);
    }
    return result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result;
}

}  // namespace

DWORD ExportTree(reg::Session& session, const KeyPath& path, std::string* text,
                 std::string* failed_key) {
    std::vector<std::string> sub_keys;
    if (const DWORD error = ExportKey(session, path, text, &sub_keys)) {
        *failed_key = path.Text();
        return error;
    }
    for (const std::string& name : sub_keys) {
        if (const DWORD error = ExportTree(session, path.Child(name), text, failed_key)) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace qvx::regtool
