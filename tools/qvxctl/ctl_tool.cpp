// qvxctl: the table of subcommands and the entry points.
#include "tools/qvxctl/ctl_tool.h"

#include <memory>

#include "tools/qvxctl/eventlog_command.h"

namespace qvx::ctl {
namespace {

struct Command {
    const char* name;
    const char* arguments;
    int (*run)(std::span<const std::string> args, reg::Store& store, std::ostream& out,
               std::ostream& err);
};

const Command kCommands[] = {
    {"eventlog", "[--source NAME] [--last N]", RunEventLog},
};

void PrintUsage(std::ostream& stream) {
    stream << "usage:\n";
    for (const Command& command : kCommands) {
        stream << "  qvxctl " << command.name << " " << command.arguments << "\n";
    }
    stream << "The store is in $QVX_STATE_DIR (else $XDG_STATE_HOME/qvx, else "
              "~/.local/state/qvx).\n";
}

}  // namespace

int RunCtl(std::span<const std::string> args, reg::Store& store, std::ostream& out,
           std::ostream& err) {
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        PrintUsage(args.empty() ? err : out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    for (const Command& command : kCommands) {
        if (args[0] == command.name) return command.run(args.subspan(1), store, out, err);
    }
    err << "qvxctl: unknown command \"" << args[0] << "\"\n";
    PrintUsage(err);
    return kExitUsage;
}

int CtlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::unique_ptr<reg::Store> store;
    std::string message;
    if (reg::Store::OpenDefault(&store, &message) != ERROR_SUCCESS) {
        err << "qvxctl: " << message << "\n";
        return kExitFailed;
    }
    return RunCtl(args, *store, out, err);
}

}  // namespace qvx::ctl
