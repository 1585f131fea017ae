// The machine's displays as user programs see them: monitors, their device names, desktop
// rectangles, work areas, bits per pixel and refresh rates; taken from the host's configuration
// or the X display, changed at run time by a client, and published as an event on each change.
//
// The host keeps and serves the whole layout; each client applies its own flavour's view of it
// (Windows 95 and NT 4 programs see only the primary monitor), since the flavour is the client
// process's to answer as.
#pragma once

#include <mutex>
#include <span>
#include <string>

#include "host/socket_server.h"
#include "platform/win32/display_layout.h"

namespace qvx::host {

class EventHub;

// The layout --displays asks for: "" the default one, "x" the monitors of the X display in
// $DISPLAY (through XRandR), anything else the text form (display_layout.h). False with a message
// for the user.
bool DisplayLayoutFromOption(const std::string& value, win::DisplayLayout* layout,
                             std::string* error);

class DisplayModel {
  public:
    DisplayModel(win::DisplayLayout layout, EventHub& events);

    // Answers the display queries: kDisplays with the layout's record; kSetDisplays takes the
    // record given (STATUS_INVALID_PARAMETER with what is wrong for a bad one), publishes
    // kEventDisplayChange with it and answers it back.
    QueryAnswer Query(win::host_link::QueryKind kind, std::span<const std::uint8_t> argument);

    win::DisplayLayout layout() const;

  private:
    mutable std::mutex mutex_;
    win::DisplayLayout layout_;  // guarded by mutex_
    EventHub& events_;
};

}  // namespace qvx::host
