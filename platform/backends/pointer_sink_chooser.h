// Picks the pointer sink a host uses: the uinput device when /dev/uinput is writable, else the X
// pointer when a display is set and opens, else the recorder (printing a line per record).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/backends/pointer_sink.h"

namespace qvx::backends {

struct PointerSinkOptions {
    bool try_uinput = true;
    std::string display;        // empty: no X display
    std::FILE* echo = nullptr;  // where the recorder prints, if it is chosen

    // uinput on, the display from $DISPLAY, the recorder printing to stdout.
    static PointerSinkOptions FromEnvironment();
};

struct PointerSinkChoice {
    std::unique_ptr<PointerSink> sink;
    std::string reason;  // why this one, naming why the others were passed over
};

// Logs the choice and its reason.
PointerSinkChoice ChoosePointerSink(const PointerSinkOptions& options);

}  // namespace qvx::backends
