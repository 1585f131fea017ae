// qvxctl, the command-line tool for a running or stopped simulated PC: subcommands by name.
// "eventlog" and "services" read the store; the others are user programs of the running
// qvxhost ("devices", "ioctl", "status", "pointer", "reload", "terminal", "wmi"). The program's
// main is a thin call of CtlMain; tests call RunCtl with a store of their own.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "platform/registry/store.h"

namespace qvx::ctl {

// Exit codes: done; the store, the host or the device failed (no host running included); a
// malformed command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one command (`args` without the program name) against `store`; a command of the host
// reads no input here.
int RunCtl(std::span<const std::string> args, reg::Store& store, std::ostream& out,
           std::ostream& err);

// The program: [--state-dir DIR] COMMAND ARGS. Checks the whole command line, then opens the
// existing store of DIR (else of the state folder) and runs the command; it never makes a
// store: without one it fails with "no configuration store in DIR".
// The host's commands need no store; `terminal` reads its commands from `in` (none in the
// overload without it).
int CtlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int CtlMain(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err);

}  // namespace qvx::ctl
