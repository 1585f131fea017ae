// qvxctl, the command-line tool for a running or stopped simulated PC: subcommands by name
// ("eventlog", "services"). The program's main is a thin call of CtlMain; tests call RunCtl with a
// store of their own.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/registry/store.h"

namespace qvx::ctl {

// Exit codes: done; the store failed; a malformed command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one command (`args` without the program name) against `store`.
int RunCtl(std::span<const std::string> args, reg::Store& store, std::ostream& out,
           std::ostream& err);

// The program: [--state-dir DIR] COMMAND ARGS. Checks the whole command line, then opens the
// existing store of DIR (else of the state folder) and runs the command; it never makes a
// store: without one it fails with "no configuration store in DIR".
int CtlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qvx::ctl
