// The suite's kernel drivers that the host can run, by service name: the host loads one at boot
// when the store's service entry of that name says so (a kernel driver started at boot, system
// or automatic start). The platform's own drivers (serial, beep, mouse class) are not here: the
// host always loads them.
#pragma once

#include <string_view>

#include "platform/nt/driver_loader.h"

namespace qvx::host {

struct KnownDriver {
    std::string_view service;
    nt::DriverImage (*image)();
};

// nullptr when the host has no image of that name (names compare without regard to case).
const KnownDriver* FindKnownDriver(std::string_view service);

}  // namespace qvx::host
