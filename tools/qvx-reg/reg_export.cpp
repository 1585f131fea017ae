// Writing key trees in the text form.
#include <memory>
#include <vector>

#include "tools/qvx-reg/reg_file.h"
#include "tools/qvx-reg/scoped_key.h"

namespace qvx::regtool {
namespace {

// A key on the way down: open while the keys below it are written. Each key is opened through
// its parent's handle, so a key costs the same however deep it lies.
struct Frame {
    explicit Frame(reg::Session& session, std::string full_path)
        : key(session), path(std::move(full_path)) {}
    ScopedKey key;
    std::string path;
    std::vector<std::string> sub_keys;
    std::size_t next = 0;  // the next of `sub_keys` to write
};

// The key's own lines, and the names of its sub-keys.
DWORD ExportKey(reg::Session& session, Frame* frame, std::string* text) {
    *text += KeyLine(frame->path);
    std::string name;
    reg::RegValue value;
    DWORD result = ERROR_SUCCESS;
    for (DWORD i = 0;
         (result = session.EnumValue(frame->key.Get(), i, &name, &value)) == ERROR_SUCCESS; ++i) {
        *text += FormatValue(name, value) + "\n";
    }
    if (result != ERROR_NO_MORE_ITEMS) return result;
    *text += "\n";
    for (DWORD i = 0; (result = session.EnumKey(frame->key.Get(), i, &name)) == ERROR_SUCCESS;
         ++i) {
        frame->sub_keys.push_back(name);
    }
    return result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result;
}

}  // namespace

// Depth first with a stack of its own rather than recursion: how deep keys nest does not
// depend on this program's stack (a store may hold keys deeper than kMaxKeyDepth from before
// that limit).
DWORD ExportTree(reg::Session& session, const KeyPath& path, std::string* text,
                 std::string* failed_key) {
    std::vector<std::unique_ptr<Frame>> stack;
    auto top = std::make_unique<Frame>(session, path.Text());
    DWORD error = session.OpenKey(path.root, path.sub_key, KEY_READ, top->key.Receive());
    while (true) {
        if (!error) error = ExportKey(session, top.get(), text);
        if (error) {
            *failed_key = top->path;
            return error;
        }
        stack.push_back(std::move(top));
        while (!stack.empty() && stack.back()->next == stack.back()->sub_keys.size())
            stack.pop_back();
        if (stack.empty()) return ERROR_SUCCESS;
        Frame& parent = *stack.back();
        const std::string& name = parent.sub_keys[parent.next++];
        top = std::make_unique<Frame>(session, parent.path + "\\" + name);
        error = session.OpenKey(parent.key.Get(), name, KEY_READ, top->key.Receive());
    }
}

}  // namespace qvx::regtool
