// Writes a registry layout into the configuration store.
#pragma once

#include "platform/registry/session.h"
#include "testing/registry_layout.h"

namespace testing_support {

// Creates every key of the layout (with missing parents) and sets its values; returns the first
// error. Keys under "HKU\<user>" go to that key name under HKEY_USERS.
DWORD WriteLayout(const RegistryLayout& layout, qvx::reg::Session& session);

}  // namespace testing_support
