// qvxhost's program: parse the command line, open the store, choose the outputs, boot one
// simulated PC on the real clock, run it until a stop signal, shut it down and report what the
// kernel's pool still holds. The program's main only blocks the stop signals and calls this.
#pragma once

#include <csignal>
#include <cstdio>
#include <span>
#include <string>

namespace qvx::host {

// Exit codes: stopped cleanly; stopped, but the drivers left memory in the kernel's pool; a
// malformed command line; the PC did not start (the store did not open, a script did not load,
// a system driver did not load).
inline constexpr int kExitOk = 0;
inline constexpr int kExitLeftMemory = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStartFailed = 3;

// stop_signals: blocked in every thread before this is called; taken with sigwait. The start-up
// report and the pointer and beep lines go to `out`; warnings, errors, event-log lines and the
// usage after a malformed line go to `err`.
int HostMain(std::span<const std::string> args, const sigset_t& stop_signals,
             std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace qvx::host
