// The driver's entry: the dispatch table and the driver-wide state.
#include "drivers/qvxtch/qvxtch_driver.h"

namespace qvxtch {

namespace {

NTSTATUS DriverEntry(nt::DRIVER_OBJECT* /*driver*/, nt::UNICODE_STRING* /*registry_path*/) {
    return STATUS_SUCCESS;
}

}  // namespace

nt::DriverImage QvxTchDriverImage() {
    return nt::DriverImage{kServiceName, DriverEntry, {}};
}

}  // namespace qvxtch
