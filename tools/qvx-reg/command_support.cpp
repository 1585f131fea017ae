// What the subcommands share: key arguments and error reports.
#include "platform/base/status.h"
#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

// Several store-level failures share one text, and any code not listed here reads as "the store
// refused". Win32ErrorName still names the exact code.
const char* Meaning(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return "it does not exist";
        case ERROR_ACCESS_DENIED:
            return "access is denied";
        case ERROR_KEY_DELETED:
            return "the key was deleted meanwhile";
        case ERROR_INVALID_PARAMETER:
            return "a name is not valid";
        case ERROR_BAD_PATHNAME:
            return "the key path is not valid or lies too deep";
        case ERROR_INVALID_OWNER:
            return "that owner may not be set";
        case ERROR_BUSY:
            return "the store stayed locked by another process";
        case ERROR_REGISTRY_CORRUPT:
        case ERROR_REGISTRY_IO_FAILED:
        case ERROR_BADDB:
        case ERROR_CANTOPEN:
            return "the store failed";
        default:
            return "the store refused";
    }
}

}  // namespace

// The usage message is printed here, and nullopt is still returned. Callers only return
// kExitUsage, so the message appears once.
std::optional<KeyPath> KeyArgument(const CommandContext& context, std::string_view text) {
    auto path = ParseKeyPath(text);
    if (!path) {
        UsageError(context, "not a key path: \"" + std::string(text) +
                                "\" (a root HKLM, HKCU, HKU or HKCR, or its full name, then "
                                "backslash-separated key names)");
    }
    return path;
}

// This writes only to err, which leaves out free of error text.
int UsageError(const CommandContext& context, std::string_view message) {
    context.err << "qvx-reg: " << message << "\n";
    return kExitUsage;
}

int Failure(const CommandContext& context, std::string_view action, DWORD error) {
    context.err << "qvx-reg: cannot " << action << ": " << Meaning(error) << " ("
                << Win32ErrorName(error) << ")\n";
    // Only these three codes append the store's own last message, because they come from the store
    // itself rather than from the request.
    if (error == ERROR_REGISTRY_CORRUPT || error == ERROR_REGISTRY_IO_FAILED ||
        error == ERROR_BUSY) {
        // context.store() is valid only after OpenStore succeeded. Every caller reaches Failure
        // only after that.
        context.err << "qvx-reg: " << context.store().LastErrorMessage() << "\n";
    }
    // A denial on a store opened read-only also names the file, so the user can see the cause is
    // the file's permissions.
    if (error == ERROR_ACCESS_DENIED && context.store().ReadOnly()) {
        context.err << "qvx-reg: the configuration store " << context.store().File()
                    << " is read-only for this user\n";
    }
    return kExitFailed;
}

}  // namespace qvx::regtool
