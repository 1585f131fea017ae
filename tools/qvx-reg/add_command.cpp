// qvx-reg add KEY VALUE TYPE DATA: sets a value, creating the key (and its parents) as needed.
#include "platform/registry/key_names.h"
#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_text.h"
#include "tools/qvx-reg/reg_tool.h"
#include "tools/qvx-reg/scoped_key.h"
#include "tools/qvx-reg/value_args.h"

namespace qvx::regtool {

int RunAdd(const CommandContext& context, CommandArgs args) {
    // KeyArgument has already printed what a key path looks like, so only the exit code is left to
    // return.
    const auto path = KeyArgument(context, args[0]);
    if (!path) return kExitUsage;
    // Depth counts the root's own offset. For example, HKCU\A\B is 1 + 2 = 3 levels. The check
    // runs before the store is opened.
    if (path->Depth() > reg::kMaxKeyDepth) {
        return UsageError(context, "keys nest at most " + std::to_string(reg::kMaxKeyDepth) +
                                       " levels deep: " + path->root_name + "\\...");
    }
    const std::string& name = args[1];
    // Every argument is checked before OpenStore, so a malformed command line neither opens nor
    // creates a store.
    if (reg::CheckValueName(name) != ERROR_SUCCESS) {
        return UsageError(context, "not a value name: " + Quote(name));
    }
    const auto type = ParseTypeArgument(args[2]);
    if (!type) {
        return UsageError(context, "unknown type \"" + args[2] +
                                       "\" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
                                       "REG_QWORD, REG_BINARY, REG_NONE, ... or a number)");
    }
    reg::RegValue value;
    std::string problem;
    // On failure, ParseDataArgument leaves its message in problem, and that message is printed as
    // a usage error.
    if (!ParseDataArgument(*type, args[3], &value, &problem)) return UsageError(context, problem);
    if (!context.OpenStore()) return kExitFailed;

    ScopedKey key(context.session());
    // A nonzero DWORD means failure. KEY_SET_VALUE is the only access that the SetValue below
    // needs.
    if (const DWORD error = context.session().CreateKey(path->root, path->sub_key, KEY_SET_VALUE,
                                                        key.Receive(), nullptr)) {
        return Failure(context, "create " + path->Text(), error);
    }
    if (const DWORD error = context.session().SetValue(key.Get(), name, value.type, value.data)) {
        return Failure(context, "set value " + Quote(name) + " of " + path->Text(), error);
    }
    return kExitOk;
}

}  // namespace qvx::regtool
