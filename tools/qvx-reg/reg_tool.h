// qvx-reg, the command-line tool for the configuration store: query, add, delete, export and
// import. The program's main is a thin call of RegToolMain; tests call RunRegTool directly.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/registry/session.h"
#include "platform/registry/store.h"

namespace qvx::regtool {

// Exit codes: done; the store refused or failed (missing key, access denied, damaged store,
// unreadable file); the command line or a file's contents are malformed.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one command (`args` without the program name) against `session`.
int RunRegTool(std::span<const std::string> args, reg::Store& store, reg::Session& session,
               std::ostream& out, std::ostream& err);

// The program: [--state-dir DIR] COMMAND ARGS. Opens the store of DIR (else of the state folder)
// once the command line is known to be well formed, as this process's user; only add and
// import may make a new store, the other commands fail with "no configuration store in DIR".
int RegToolMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qvx::regtool
