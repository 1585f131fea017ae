// The monitors of the X display in $DISPLAY, through the XRandR extension, as a display layout
// (qvxhost --displays x).
#pragma once

#include <string>

#include "platform/win32/display_layout.h"

namespace qvx::host {

// Every active output of the display's screen becomes a monitor, in the order XRandR lists
// them, with its position, size and mode's refresh rate; the screen's depth gives the bits per
// pixel (24 counts as 32, as pixels are stored). XRandR's primary output (else the first) is
// the primary monitor, and every monitor is moved so that it sits at 0,0. False with a message
// when there is no display, no XRandR, no active output, or more monitors than a layout holds;
// also when the host was built without XRandR.
bool DisplayLayoutFromXRandR(win::DisplayLayout* layout, std::string* error);

}  // namespace qvx::host
