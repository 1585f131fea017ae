// QvxTch, the serial touchscreen pointer-port driver: its image for the kernel's loader (entry
// and message table) and the names it creates.
#pragma once

#include "platform/nt/driver_loader.h"

namespace qvxtch {

inline constexpr const char16_t* kServiceName = u"QvxTch";

nt::DriverImage QvxTchDriverImage();

}  // namespace qvxtch
