// The subcommands of qvx-reg and what they share. Each subcommand is one function listed in the
// table of reg_tool.cpp; a new one is a new file and a new row.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry/session.h"
#include "platform/registry/store.h"
#include "tools/qvx-reg/key_path.h"

namespace qvx::regtool {

struct CommandContext {
    reg::Store& store;
    reg::Session& session;
    std::ostream& out;
    std::ostream& err;
};

using CommandArgs = std::span<const std::string>;

int RunQuery(const CommandContext& context, CommandArgs args);   // KEY [VALUE]
int RunAdd(const CommandContext& context, CommandArgs args);     // KEY VALUE TYPE DATA
int RunDelete(const CommandContext& context, CommandArgs args);  // KEY [VALUE]
int RunExport(const CommandContext& context, CommandArgs args);  // KEY FILE
int RunImport(const CommandContext& context, CommandArgs args);  // FILE
// [--reader nt|9x|usb2000|usb98] [--user NAME] INSTANCE
int RunParams(const CommandContext& context, CommandArgs args);

// The KEY argument, or nullopt after telling the user what a key path looks like.
std::optional<KeyPath> KeyArgument(const CommandContext& context, std::string_view text);
// Prints "qvx-reg: <message>" and returns kExitUsage.
int UsageError(const CommandContext& context, std::string_view message);
// Prints "qvx-reg: cannot <action>: <what the error means> (<its name>)" and returns
// kExitFailed; a failure of the store itself adds the store's own message.
int Failure(const CommandContext& context, std::string_view action, DWORD error);

}  // namespace qvx::regtool
