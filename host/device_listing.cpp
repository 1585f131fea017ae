// Listing a running host's devices and WMI data blocks.
#include "host/device_listing.h"

namespace qvx::host {

std::string DescribeDevices(nt::Kernel& /*kernel*/, const std::vector<Holder>& /*holders*/) {
    return {};
}

std::string DescribeWmi(nt::Kernel& /*kernel*/) {
    return {};
}

}  // namespace qvx::host
