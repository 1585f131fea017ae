// qvxctl services: the services of the store through the service control manager, one line each
// under a heading: the name, the type, the start type ("boot", "system", "automatic", "demand",
// "disabled") and the state ("running" while a host runs it, "stopped", "unknown" when the
// manager could not say).
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/registry/store.h"

namespace qvx::ctl {

// "services" takes no arguments; false, with a message, for any.
bool ParseServicesArgs(std::span<const std::string> args, std::string* error);

int RunServices(std::span<const std::string> args, reg::Store& store, std::ostream& out,
                std::ostream& err);

}  // namespace qvx::ctl
