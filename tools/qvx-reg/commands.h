// The subcommands of qvx-reg and what they share. Each subcommand is one function listed in the
// table of reg_tool.cpp; a new one is a new file and a new row.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry/session.h"
#include "platform/registry/store.h"
#include "tools/qvx-reg/key_path.h"

namespace qvx::regtool {

// The store a command works on, opened only when the command asks for it, after it has checked
// its arguments: a malformed command line opens nothing, so it can create no store either.
class StoreAccess {
  public:
    // A store the caller has opened already (tests).
    StoreAccess(reg::Store& store, reg::Session& session) : store_(&store), session_(&session) {}
    // The store of `folder` (nullopt: the state folder), acting as this process's user; only
    // with kCreateIfMissing may opening make a new store (and the folder).
    StoreAccess(std::optional<std::filesystem::path> folder, reg::Creation creation)
        : folder_(std::move(folder)), creation_(creation) {}

    // Opens the store if it is not open yet; false after printing why on `err`.
    bool Open(std::ostream& err);
    // Only after Open() returned true.
    reg::Store& Store() { return *store_; }
    reg::Session& Session() { return *session_; }

  private:
    reg::Store* store_ = nullptr;
    reg::Session* session_ = nullptr;
    std::unique_ptr<reg::Store> owned_store_;
    std::unique_ptr<reg::Session> owned_session_;
    std::optional<std::filesystem::path> folder_;
    reg::Creation creation_ = reg::Creation::kExistingOnly;
};

struct CommandContext {
    StoreAccess& access;
    std::ostream& out;
    std::ostream& err;

    // Opens the store once the command's arguments are known to be well formed; false after
    // saying why (the command then ends with kExitFailed).
    bool OpenStore() const { return access.Open(err); }
    reg::Store& store() const { return access.Store(); }
    reg::Session& session() const { return access.Session(); }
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
