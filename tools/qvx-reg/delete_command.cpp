// qvx-reg delete KEY [VALUE]: deletes one value, or a key with everything below it.
#include "platform/registry/key_names.h"
#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_text.h"
#include "tools/qvx-reg/reg_tool.h"
#include "tools/qvx-reg/scoped_key.h"

namespace qvx::regtool {

int RunDelete(const CommandContext& context, CommandArgs args) {
    const auto path = KeyArgument(context, args[0]);
    if (!path) return kExitUsage;
    if (args.size() == 1) {
        if (path->sub_key.empty()) return UsageError(context, "a root key cannot be deleted");
        if (!context.OpenStore()) return kExitFailed;
        // One change: refused as a whole when any key below may not be deleted.
        if (const DWORD error = context.session().DeleteTree(path->root, path->sub_key)) {
            return Failure(context, "delete " + path->Text(), error);
        }
        return kExitOk;
    }
    const std::string& name = args[1];
    if (reg::CheckValueName(name) != ERROR_SUCCESS) {
        return UsageError(context, "not a value name: " + Quote(name));
    }
    if (!context.OpenStore()) return kExitFailed;
    ScopedKey key(context.session());
    if (const DWORD error =
            context.session().OpenKey(path->root, path->sub_key, KEY_SET_VALUE, key.Receive())) {
        return Failure(context, "open " + path->Text(), error);
    }
    if (const DWORD error = context.session().DeleteValue(key.Get(), name)) {
        return Failure(context, "delete value " + Quote(name) + " of " + path->Text(), error);
    }
    return kExitOk;
}

}  // namespace qvx::regtool
