// qvx-reg query KEY [VALUE]: a key's values and the paths of its sub-keys, or one value, in the
// text form that import reads.
#include "platform/registry/key_names.h"
#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_text.h"
#include "tools/qvx-reg/reg_tool.h"
#include "tools/qvx-reg/scoped_key.h"

namespace qvx::regtool {
namespace {

// The value's name as stored, which may differ in case from the one asked for.
std::string StoredName(const CommandContext& context, HKEY key, const std::string& name) {
    // Both names go through FoldName, so a value asked for as "Path" can match one stored as
    // "PATH".
    const std::string folded = reg::FoldName(name);
    std::string stored;
    // Enumeration stops at the first code other than ERROR_SUCCESS, so a read error ends the
    // search without a report.
    for (DWORD i = 0; context.session().EnumValue(key, i, &stored, nullptr) == ERROR_SUCCESS; ++i) {
        if (reg::FoldName(stored) == folded) return stored;
    }
    // When nothing matches, or enumeration stops early, the name as typed is printed instead.
    return name;
}

int QueryOneValue(const CommandContext& context, HKEY key, const KeyPath& path,
                  const std::string& name) {
    reg::RegValue value;
    // A nonzero code is a failure. The stored name is looked up only after the read succeeds.
    if (const DWORD error = context.session().QueryValue(key, name, &value)) {
        return Failure(context, "read value " + Quote(name) + " of " + path.Text(), error);
    }
    // StoredName makes a second pass over the values only to get the name's stored form; the data
    // comes from QueryValue.
    context.out << FormatValue(StoredName(context, key, name), value) << "\n";
    return kExitOk;
}

int QueryKey(const CommandContext& context, HKEY key, const KeyPath& path) {
    // All lines are gathered in `text` and `sub_keys` first, so a read failure partway prints only
    // the error.
    std::string text = KeyLine(path.Text());
    std::string name;
    reg::RegValue value;
    DWORD result = ERROR_SUCCESS;
    for (DWORD i = 0;
         (result = context.session().EnumValue(key, i, &name, &value)) == ERROR_SUCCESS; ++i) {
        text += FormatValue(name, value) + "\n";
    }
    // The loop ends on any code other than ERROR_SUCCESS; only ERROR_NO_MORE_ITEMS means every
    // value was read.
    if (result != ERROR_NO_MORE_ITEMS) return Failure(context, "read " + path.Text(), result);
    std::string sub_keys;
    for (DWORD i = 0; (result = context.session().EnumKey(key, i, &name)) == ERROR_SUCCESS; ++i) {
        // Each sub-key is printed as a full "[path]" line, the form that import reads.
        sub_keys += KeyLine(path.Child(name).Text());
    }
    if (result != ERROR_NO_MORE_ITEMS) return Failure(context, "read " + path.Text(), result);
    // The blank line between the values and the sub-key lines is written only when there are
    // sub-keys.
    context.out << text << (sub_keys.empty() ? "" : "\n") << sub_keys;
    return kExitOk;
}

}  // namespace

int RunQuery(const CommandContext& context, CommandArgs args) {
    // args[0] exists because CheckCommandLine has already required at least one argument for
    // query.
    const auto path = KeyArgument(context, args[0]);
    if (!path) return kExitUsage;
    // The value name is checked before the store is opened, so a bad name is a usage error that
    // never touches the store.
    if (args.size() > 1 && reg::CheckValueName(args[1]) != ERROR_SUCCESS) {
        return UsageError(context, "not a value name: " + Quote(args[1]));
    }
    if (!context.OpenStore()) return kExitFailed;
    ScopedKey key(context.session());
    if (const DWORD error =
            context.session().OpenKey(path->root, path->sub_key, KEY_READ, key.Receive())) {
        return Failure(context, "open " + path->Text(), error);
    }
    // `key` stays open through either call and is released when RunQuery returns.
    return args.size() > 1 ? QueryOneValue(context, key.Get(), *path, args[1])
                           : QueryKey(context, key.Get(), *path);
}

}  // namespace qvx::regtool
