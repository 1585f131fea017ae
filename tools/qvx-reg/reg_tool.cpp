// qvx-reg: the table of subcommands and the entry points.
#include "tools/qvx-reg/reg_tool.h"

#include "platform/registry/caller_token.h"
#include "tools/qvx-reg/commands.h"

namespace qvx::regtool {
namespace {

struct Command {
    const char* name;
    const char* arguments;
    std::size_t min_args;
    std::size_t max_args;
    int (*run)(const CommandContext&, CommandArgs);
};

const Command kCommands[] = {
    {"query", "KEY [VALUE]", 1, 2, RunQuery},
    {"add", "KEY VALUE TYPE DATA", 4, 4, RunAdd},
    {"delete", "KEY [VALUE]", 1, 2, RunDelete},
    {"export", "KEY FILE", 2, 2, RunExport},
    {"import", "FILE", 1, 1, RunImport},
    {"params", "[--reader nt|9x|usb2000|usb98] [--user NAME] INSTANCE", 1, 5, RunParams},
};

void PrintUsage(std::ostream& stream) {
    stream << "usage:\n";
    for (const Command& command : kCommands) {
        stream << "  qvx-reg " << command.name << " " << command.arguments << "\n";
    }
    stream << "KEY is a root (HKLM, HKCU, HKU, HKCR or the full name) and a backslash path;\n"
              "VALUE \"\" is the key's default value. The store is in $QVX_STATE_DIR.\n";
}

}  // namespace

int RunRegTool(std::span<const std::string> args, reg::Store& store, reg::Session& session,
               std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        PrintUsage(args.empty() ? err : out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    for (const Command& command : kCommands) {
        if (args[0] != command.name) continue;
        const CommandArgs rest = args.subspan(1);
        if (rest.size() < command.min_args || rest.size() > command.max_args) {
            err << "qvx-reg: usage: qvx-reg " << command.name << " " << command.arguments << "\n";
            return kExitUsage;
        }
        return command.run(CommandContext{store, session, out, err}, rest);
    }
    err << "qvx-reg: unknown command \"" << args[0] << "\"\n";
    PrintUsage(err);
    return kExitUsage;
}

int RegToolMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::unique_ptr<reg::Store> store;
    std::string message;
    if (reg::Store::OpenDefault(&store, &message) != ERROR_SUCCESS) {
        err << "qvx-reg: " << message << "\n";
        return kExitFailed;
    }
    reg::Session session(*store, reg::TokenForThisProcess(*store));
    return RunRegTool(args, *store, session, out, err);
}

}  // namespace qvx::regtool
