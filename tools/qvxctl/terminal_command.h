// qvxctl terminal N: a command session with touchscreen N's controller. The session is opened
// on \\.\QvxTchN (the driver stops reading touches meanwhile); each line of `in` is one command
// as the controller takes it ("Z", "FT": the driver adds the start byte and carriage return),
// and every reply the controller sends back is printed, one line each, without its framing.
// End of input or a line "quit" closes the session. Works alike from a keyboard and a pipe.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace qvx::ctl {

// How long the controller may pause within a reply, and after a reply for another to follow.
inline constexpr int kReplyByteTimeoutMs = 2000;
inline constexpr int kFurtherReplyTimeoutMs = 100;

int RunTerminal(std::span<const std::string> args, std::istream& in, std::ostream& out,
                std::ostream& err);

}  // namespace qvx::ctl
