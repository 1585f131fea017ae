// What the qvxctl commands that talk to a running qvxhost share: a process of the tool (a store
// in memory, which the host's devices never read, and the real clock) whose device calls go to
// the host's socket, the touchscreen's and other devices' names, and hex in and out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/registry/store.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/process.h"

namespace qvx::ctl {

// The tool's process for one command, bound to the calling thread while it lives.
class HostClient {
  public:
    HostClient();
    ~HostClient();

    // Connects to the host; false after telling `err` "qvxctl: no qvxhost is running (...)" (or
    // why the host refused).
    bool Connect(std::ostream& err);
    win::HostLink& link() { return *link_; }

    // Opens a device of the host ("QvxTch0", "COM1" or "\\.\QvxTch0") for reading and writing;
    // INVALID_HANDLE_VALUE after telling `err` why.
    HANDLE Open(const std::string& name, std::ostream& err);

  private:
    std::unique_ptr<reg::Store> store_;
    RealClock clock_;
    std::unique_ptr<win::Process> process_;
    std::unique_ptr<win::ProcessScope> scope_;
    std::shared_ptr<win::HostLink> link_;
};

// "QvxTch0" and "\\.\QvxTch0" both give "\\.\QvxTch0".
std::string UserDeviceName(const std::string& name);
// The control device of touchscreen N.
std::string TouchscreenName(unsigned number);
// A touchscreen number 0..63 from its text; nothing for anything else.
std::optional<unsigned> ParseTouchscreenNumber(const std::string& text);

// Hex digits in pairs, spaces and colons between them allowed ("0102", "01 02", "01:02");
// nothing for an odd count or another character.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text);

// What GetLastError said, for people: "ERROR_SUCCESS", "ERROR_FILE_NOT_FOUND", and the
// touchscreen driver's own results by their meaning ("0xFFFF0005 (time-out: no reply)").
std::string ErrorText(DWORD error);

}  // namespace qvx::ctl
