// Deleting a key with everything below it, one key at a time from the leaves up, as the
// platform's own tree deletion does: a failure part-way leaves what was not yet deleted.
#pragma once

#include <string_view>

#include "platform/registry/session.h"

namespace qvx::regtool {

DWORD DeleteTree(reg::Session& session, HKEY parent, std::string_view sub_key);

}  // namespace qvx::regtool
