// What qvxctl lists of a running host: its devices, their interfaces and which client process
// holds what; the WMI data blocks its drivers serve.
#pragma once

#include <string>
#include <vector>

#include "host/socket_server.h"
#include "platform/nt/kernel.h"

namespace qvx::host {

std::string DescribeDevices(nt::Kernel& kernel, const std::vector<Holder>& holders);
std::string DescribeWmi(nt::Kernel& kernel);

}  // namespace qvx::host
