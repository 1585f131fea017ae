// qvxctl display: the running host's monitors ("display list") and a new layout for them
// ("display set LAYOUT", in the text form qvxhost --displays takes).
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "platform/win32/host_connection.h"

namespace qvx::ctl {

// "list", or "set" and one layout that parses; false with what is wrong.
bool CheckDisplayArgs(std::span<const std::string> args, std::string* error);
// Connects to the host and runs the checked command.
int RunDisplay(std::span<const std::string> args, std::istream& in, std::ostream& out,
               std::ostream& err);
// The same over a link of the caller's. "list" prints one line per monitor, then the virtual
// screen and the double-click settings; "set" keeps the host's double-click settings, sends the
// new monitors and lists what the host took.
int RunDisplayOn(win::HostLink& link, std::span<const std::string> args, std::ostream& out,
                 std::ostream& err);

}  // namespace qvx::ctl
