// qvx-reg: the table of subcommands and the entry points.
#include "tools/qvx-reg/reg_tool.h"

#include "platform/registry/caller_token.h"
#include "platform/registry/state_dir.h"
#include "tools/qvx-reg/commands.h"

namespace qvx::regtool {
namespace {

// One row of kCommands. RunCommand finds the row by name and calls `run` with the arguments after
// the name.
struct Command {
    const char* name;
    const char* arguments;
    // The argument counts leave out the command name itself.
    std::size_t min_args;
    std::size_t max_args;
    // Whether the command may make a new store: only those that write do. The others, pointed at
    // a folder without a store, say so rather than report an empty one.
    bool creates_store;
    // Each function receives only the arguments after the command name, so its args[0] is the
    // command's first argument.
    int (*run)(const CommandContext&, CommandArgs);
};

// Usage lists the rows in this order. Lookup is by exact, case-sensitive name.
const Command kCommands[] = {
    {"query", "KEY [VALUE]", 1, 2, false, RunQuery},
    {"add", "KEY VALUE TYPE DATA", 4, 4, true, RunAdd},
    {"delete", "KEY [VALUE]", 1, 2, false, RunDelete},
    {"export", "KEY FILE", 2, 2, false, RunExport},
    {"import", "FILE", 1, 1, true, RunImport},
    {"params", "[--reader nt|9x|usb2000|usb98] [--user NAME] INSTANCE", 1, 5, false, RunParams},
};

void PrintUsage(std::ostream& stream) {
    stream << "usage:\n";
    for (const Command& command : kCommands) {
        stream << "  qvx-reg [--state-dir DIR] " << command.name << " " << command.arguments
               << "\n";
    }
    stream << "KEY is a root (HKLM, HKCU, HKU, HKCR or the full name) and a backslash path;\n"
              "VALUE \"\" is the key's default value. The store is in DIR, else $QVX_STATE_DIR,\n"
              "else $XDG_STATE_HOME/qvx, else ~/.local/state/qvx. Only add and import make a\n"
              "new store; the other commands need one there.\n";
}

const Command* FindCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// Help, an unknown command or a wrong number of arguments: the exit code after saying so, or
// nullopt for a command to run.
std::optional<int> CheckCommandLine(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err) {
    // With no arguments the usage goes to err with kExitUsage; when help is asked for, it goes to
    // out with kExitOk.
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        PrintUsage(args.empty() ? err : out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) {
        err << "qvx-reg: unknown command \"" << args[0] << "\"\n";
        PrintUsage(err);
        return kExitUsage;
    }
    // For example, "query HKCU\A x y" gives 3, above query's maximum of 2, and prints the one-line
    // usage.
    const std::size_t count = args.size() - 1;
    if (count < command->min_args || count > command->max_args) {
        err << "qvx-reg: usage: qvx-reg " << command->name << " " << command->arguments << "\n";
        return kExitUsage;
    }
    return std::nullopt;
}

// Takes the --state-dir option from the front of `args`; false after saying what is wrong.
bool TakeStateDir(std::span<const std::string>* args, std::optional<std::filesystem::path>* folder,
                  std::ostream& err) {
    std::string error;
    // On success `args` no longer holds the option, so args[0] is the command name.
    if (reg::TakeStateDirOption(args, folder, &error)) return true;
    err << "qvx-reg: " << error << "\n";
    return false;
}

int RunCommand(std::span<const std::string> args, StoreAccess& access, std::ostream& out,
               std::ostream& err) {
    // Checked here again because RunRegTool arrives without RegToolMain's check. FindCommand below
    // needs this check to return a non-null row.
    if (const std::optional<int> code = CheckCommandLine(args, out, err)) return *code;
    // subspan(1) drops the command name, so the command sees only its own arguments.
    return FindCommand(args[0])->run(CommandContext{access, out, err}, args.subspan(1));
}

}  // namespace

bool StoreAccess::Open(std::ostream& err) {
    // Once store_ is set, a later call returns at once and the store is opened at most once.
    if (store_ != nullptr) return true;
    std::string message;
    // A --state-dir folder takes precedence over reg::StateDirectory(). `creation_` decides
    // whether a missing store is made.
    const DWORD error = reg::Store::OpenFolder(folder_.value_or(reg::StateDirectory()), creation_,
                                               &owned_store_, &message);
    if (error != ERROR_SUCCESS) {
        err << "qvx-reg: " << message << "\n";
        return false;
    }
    // The session is built only after the store has opened, because it takes the store and a token
    // for it.
    owned_session_ =
        std::make_unique<reg::Session>(*owned_store_, reg::TokenForThisProcess(*owned_store_));
    store_ = owned_store_.get();
    session_ = owned_session_.get();
    return true;
}

// Runs a command on a store and session that the caller already holds; no --state-dir option is
// taken here.
int RunRegTool(std::span<const std::string> args, reg::Store& store, reg::Session& session,
               std::ostream& out, std::ostream& err) {
    StoreAccess access(store, session);
    return RunCommand(args, access, out, err);
}

int RegToolMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> folder;
    // --state-dir must come before the command name.
    if (!TakeStateDir(&args, &folder, err)) return kExitUsage;
    if (const std::optional<int> code = CheckCommandLine(args, out, err)) return *code;
    // FindCommand cannot return null here, because CheckCommandLine returns nullopt only for a
    // known command.
    const bool creates = FindCommand(args[0])->creates_store;
    // Only commands marked creates_store (add and import) may make a new store; the others need
    // one already there.
    StoreAccess access(folder,
                       creates ? reg::Creation::kCreateIfMissing : reg::Creation::kExistingOnly);
    return RunCommand(args, access, out, err);
}

}  // namespace qvx::regtool
