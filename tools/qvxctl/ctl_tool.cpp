// qvxctl: the table of subcommands and the entry points.
#include "tools/qvxctl/ctl_tool.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/registry/state_dir.h"
#include "tools/qvxctl/device_commands.h"
#include "tools/qvxctl/display_command.h"
#include "tools/qvxctl/eventlog_command.h"
#include "tools/qvxctl/services_command.h"
#include "tools/qvxctl/terminal_command.h"
#include "tools/qvxctl/window_commands.h"

namespace qvx::ctl {
namespace {

struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    // Checks the arguments before the store is opened or the host asked; false with a message.
    bool (*check)(std::span<const std::string> args, std::string* error);
    // One of the two: a command on the store, or a command on the running host.
    int (*run)(std::span<const std::string> args, reg::Store& store, std::ostream& out,
               std::ostream& err);
    int (*run_host)(std::span<const std::string> args, std::istream& in, std::ostream& out,
                    std::ostream& err);
};

bool CheckEventLog(std::span<const std::string> args, std::string* error) {
    EventLogQuery query;
    return ParseEventLogArgs(args, &query, error);
}

bool CheckTerminal(std::span<const std::string> args, std::string* error) {
    return CheckTouchscreenNumber(args, error);
}

const Command kCommands[] = {
    {"eventlog", "[--source NAME] [--last N]", "the store's event log, oldest first", CheckEventLog,
     RunEventLog, nullptr},
    {"services", "", "the store's services, their start types and states", ParseServicesArgs,
     RunServices, nullptr},
    {"devices", "", "the host's devices, device interfaces and who holds what", CheckNoArgs,
     nullptr, RunDevices},
    {"ioctl", "NAME CODE [HEX] [--out N]", "sends a control code to a device of the host",
     CheckIoctl, nullptr, RunIoctl},
    {"status", "N", "the status of touchscreen N (\\\\.\\QvxTchN)", CheckTouchscreenNumber, nullptr,
     RunStatus},
    {"pointer", "N on|off", "switches touchscreen N's pointer output", CheckPointer, nullptr,
     RunPointer},
    {"reload", "N", "touchscreen N re-reads its settings, this user's included",
     CheckTouchscreenNumber, nullptr, RunReload},
    {"terminal", "N", "a command session with touchscreen N's controller", CheckTerminal, nullptr,
     RunTerminal},
    {"wmi", "", "the WMI data blocks of the host's drivers", CheckNoArgs, nullptr, RunWmi},
    {"display", "list | set LAYOUT",
     "the host's monitors, or a new layout for them (as --displays)", CheckDisplayArgs, nullptr,
     RunDisplay},
    {"windows", "", "the machine's top-level windows, top first", CheckNoArgs, nullptr, RunWindows},
    {"window", "send|post HWND MSG [W [L]]",
     "a message to a window (send: --timeout MS, else 5000)", CheckWindowArgs, nullptr, RunWindow},
};

// "services" or "eventlog [--source NAME] [--last N]".
std::string CommandLine(const Command& command) {
    std::string line = command.name;
    if (*command.arguments != '\0') line += std::string(" ") + command.arguments;
    return line;
}

void PrintUsage(std::ostream& stream) {
    std::size_t width = 0;
    for (const Command& command : kCommands)
        width = std::max(width, CommandLine(command).size());
    stream << "usage: qvxctl [--state-dir DIR] COMMAND [ARGUMENTS]\n";
    for (const Command& command : kCommands) {
        const std::string line = CommandLine(command);
        stream << "  " << line << std::string(width - line.size() + 2, ' ') << command.summary
               << "\n";
    }
    stream << "The store is in DIR, else $QVX_STATE_DIR, else $XDG_STATE_HOME/qvx, else\n"
              "~/.local/state/qvx; qvxctl only reads it and never makes one. The other commands\n"
              "ask the running qvxhost at $QVX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qvx, else\n"
              "/tmp/qvx-UID. NAME: a device, QvxTch0 or \\\\.\\COM1; CODE: hex or a name such as\n"
              "IOCTL_QVX_GET_STATUS; HEX: the input bytes; N after --out: the output's size\n"
              "(default 256).\n";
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

// A host command given to RunCtl, whose arguments were not checked yet.
int RunHostCommand(const Command& command, std::span<const std::string> args, std::istream& in,
                   std::ostream& out, std::ostream& err) {
    std::string message;
    if (!command.check(args, &message)) {
        err << "qvxctl: " << message << "\nusage: qvxctl " << CommandLine(command) << "\n";
        return kExitUsage;
    }
    return command.run_host(args, in, out, err);
}

}  // namespace

int RunCtl(std::span<const std::string> args, reg::Store& store, std::ostream& out,
           std::ostream& err) {
    if (const std::optional<int> code = CheckCommandName(args, out, err)) return *code;
    const Command& command = *FindCommand(args[0]);
    if (command.run == nullptr) {
        std::istringstream no_input;
        return RunHostCommand(command, args.subspan(1), no_input, out, err);
    }
    return command.run(args.subspan(1), store, out, err);
}

int CtlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::istringstream no_input;
    return CtlMain(args, no_input, out, err);
}

int CtlMain(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err) {
    std::optional<std::filesystem::path> folder;
    if (!TakeStateDir(&args, &folder, err)) return kExitUsage;
    if (const std::optional<int> code = CheckCommandName(args, out, err)) return *code;
    const Command& command = *FindCommand(args[0]);
    std::string message;
    if (!command.check(args.subspan(1), &message)) {
        err << "qvxctl: " << message << "\nusage: qvxctl " << CommandLine(command) << "\n";
        return kExitUsage;
    }
    if (command.run == nullptr) return command.run_host(args.subspan(1), in, out, err);
    std::unique_ptr<reg::Store> store;
    if (reg::Store::OpenFolder(folder.value_or(reg::StateDirectory()), reg::Creation::kExistingOnly,
                               &store, &message) != ERROR_SUCCESS) {
        err << "qvxctl: " << message << "\n";
        return kExitFailed;
    }
    return command.run(args.subspan(1), *store, out, err);
}

}  // namespace qvx::ctl
