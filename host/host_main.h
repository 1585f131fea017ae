// qvxhost's program: parse the command line, open the store, choose the outputs, boot one
// simulated PC on the real clock, run it until a stop signal, shut it down and report what the
// kernel's pool still holds. The program's main only blocks the stop signals and calls this.
#pragma once

#include <csignal>
#include <span>
#include <string>

namespace qvx::host {

// Exit codes: stopped cleanly; the machine did not boot, or its drivers left memory behind;
// a malformed command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// stop_signals: blocked in every thread before this is called; taken with sigwait.
int HostMain(std::span<const std::string> args, const sigset_t& stop_signals);

}  // namespace qvx::host
