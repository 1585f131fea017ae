// The built-in demo touch script (sim/scripts/demo.touch, taken into the program when it is
// built), so that the host's default machine needs no source tree.
#pragma once

#include <string_view>

namespace qvx::host {

std::string_view DefaultTouchScriptText();

}  // namespace qvx::host
