// The machine's displays as user programs see them: monitors, their device names, desktop
// rectangles, work areas, bits per pixel and refresh rates; taken from the host's configuration
// or the X display, changed at run time by a client, and published as an event on each change.
#pragma once

#include <span>
#include <string>

#include "host/socket_server.h"

namespace qvx::host {

class EventHub;

class DisplayModel {
  public:
    // spec: the value of --displays ("" for the built-in default).
    DisplayModel(std::string spec, EventHub& events);

    // Answers the display queries (kDisplays, kSetDisplays).
    QueryAnswer Query(win::host_link::QueryKind kind, std::span<const std::uint8_t> argument);

  private:
    std::string spec_;
    EventHub& events_;
};

}  // namespace qvx::host
