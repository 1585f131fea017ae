// The store's service entry of the QvxTch driver: its service key's values, its Parameters key with
// the number of touchscreens, and the first touchscreen's instance key naming its COM port. The
// installation writes these on the platform; the host writes what is missing at boot, keeping
// whatever is there (a user's PortName "COM2" or Baudrate stays).
#pragma once

#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/registry/store.h"

namespace qvx::host {

// Creates the keys and the values that are absent: in HKLM\<kNtServiceKey> Type 1 (kernel
// driver), Start 1 (system start), ErrorControl 1 (normal), ImagePath (REG_EXPAND_SZ
// "System32\DRIVERS\qvxtch.sys"), Group (REG_SZ "Pointer Port") and DisplayName (REG_SZ
// "QvxTch"); TSNumber (REG_DWORD 1) in HKLM\<kNtBaseKey> and PortName (REG_SZ "COM1") in its
// instance key "0000". `written` (may be
// null) gets "KEY\VALUE" for each value written. Acts as the system account.
DWORD EnsureQvxTchServiceEntry(reg::Store& store, std::vector<std::string>* written);

}  // namespace qvx::host
