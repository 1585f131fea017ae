// The table of the drivers the host knows.
#include "host/driver_table.h"

#include "drivers/qvxtch/qvxtch_driver.h"
#include "platform/registry/key_names.h"

namespace qvx::host {
namespace {

const KnownDriver kKnownDrivers[] = {
    {"QvxTch", qvxtch::QvxTchDriverImage},
};

}  // namespace

const KnownDriver* FindKnownDriver(std::string_view service) {
    for (const KnownDriver& driver : kKnownDrivers) {
        if (reg::FoldName(driver.service) == reg::FoldName(service)) return &driver;
    }
    return nullptr;
}

}  // namespace qvx::host
