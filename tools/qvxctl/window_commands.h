// qvxctl windows / window: the machine's top-level windows as the host's broker knows them, and a
// message posted or sent to one of them.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/win32/host_connection.h"

namespace qvx::ctl {

// What a "window post|send" command line asks.
struct WindowMessageArgs {
    bool send = false;  // else post
    std::uint32_t window = 0;
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    std::uint32_t timeout_ms = 5000;  // a send's: how long qvxctl waits for the answer
};
// "post|send HWND MESSAGE [WPARAM [LPARAM]] [--timeout MS]", numbers in decimal or 0x hex (LPARAM
// may be negative); false with what is wrong.
bool ParseWindowArgs(std::span<const std::string> args, WindowMessageArgs* parsed,
                     std::string* error);
bool CheckWindowArgs(std::span<const std::string> args, std::string* error);

// One line per window, top of the z-order first: handle, process and thread ids, visible and
// top-most, the window rectangle, class and title.
int RunWindows(std::span<const std::string> args, std::istream& in, std::ostream& out,
               std::ostream& err);
int RunWindowsOn(win::HostLink& link, std::ostream& out, std::ostream& err);
// Posts or sends; a send prints the window procedure's result.
int RunWindow(std::span<const std::string> args, std::istream& in, std::ostream& out,
              std::ostream& err);
int RunWindowOn(win::HostLink& link, const WindowMessageArgs& args, std::ostream& out,
                std::ostream& err);

}  // namespace qvx::ctl
