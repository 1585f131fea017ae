// qvxctl: the table of subcommands and the entry points.
#include "tools/qvxctl/ctl_tool.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/registry/state_dir.h"
#include "tools/qvxctl/eventlog_command.h"
#include "tools/qvxctl/services_command.h"

namespace qvx::ctl {
namespace {

struct Command {
    const char* name;
    const char* arguments;
    // Checks the arguments before the store is opened; false with a message.
    bool (*check)(std::span<const std::string> args, std::string* error);
    int (*run)(std::span<const std::string> args, reg::Store& store, std::ostream& out,
               std::ostream& err);
};

bool CheckEventLog(std::span<const std::string> args, std::string* error) {
    EventLogQuery query;
    return ParseEventLogArgs(args, &query, error);
}

const Command kCommands[] = {
    {"eventlog", "[--source NAME] [--last N]", CheckEventLog, RunEventLog},
    {"services", "", ParseServicesArgs, RunServices},
};

// "qvxctl services" or "qvxctl eventlog [--source NAME] [--last N]".
std::string CommandLine(const Command& command) {
    std::string line = command.name;
    if (*command.arguments != '\0') line += std::string(" ") + command.arguments;
    return line;
}

void PrintUsage(std::ostream& stream) {
    stream << "usage:\n";
    for (const Command& command : kCommands) {
        stream << "  qvxctl [--state-dir DIR] " << CommandLine(command) << "\n";
    }
    stream << "The store is in DIR, else $QVX_STATE_DIR, else $XDG_STATE_HOME/qvx, else\n"
              "~/.local/state/qvx; qvxctl only reads it and never makes one.\n";
}

const Command* FindCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// Help or an unknown command: the exit code after saying so, or nullopt for a command to run.
std::optional<int> CheckCommandName(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err) {
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        PrintUsage(args.empty() ? err : out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    if (FindCommand(args[0]) != nullptr) return std::nullopt;
    err << "qvxctl: unknown command \"" << args[0] << "\"\n";
    PrintUsage(err);
    return kExitUsage;
}

// Takes the --state-dir option from the front of `args`; false after saying what is wrong.
bool TakeStateDir(std::span<const std::string>* args, std::optional<std::filesystem::path>* folder,
                  std::ostream& err) {
    std::string error;
    if (reg::TakeStateDirOption(args, folder, &error)) return true;
    err << "qvxctl: " << error << "\n";
    return false;
}

}  // namespace

int RunCtl(std::span<const std::string> args, reg::Store& store, std::ostream& out,
           std::ostream& err) {
    if (const std::optional<int> code = CheckCommandName(args, out, err)) return *code;
    return FindCommand(args[0])->run(args.subspan(1), store, out, err);
}

int CtlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> folder;
    if (!TakeStateDir(&args, &folder, err)) return kExitUsage;
    if (const std::optional<int> code = CheckCommandName(args, out, err)) return *code;
    const Command& command = *FindCommand(args[0]);
    std::string message;
    if (!command.check(args.subspan(1), &message)) {
        err << "qvxctl: " << message << "\nusage: qvxctl " << CommandLine(command) << "\n";
        return kExitUsage;
    }
    std::unique_ptr<reg::Store> store;
    if (reg::Store::OpenFolder(folder.value_or(reg::StateDirectory()), reg::Creation::kExistingOnly,
                               &store, &message) != ERROR_SUCCESS) {
        err << "qvxctl: " << message << "\n";
        return kExitFailed;
    }
    return command.run(args.subspan(1), *store, out, err);
}

}  // namespace qvx::ctl
