// The device gateway of a process that holds the kernel itself (tests, and the host): each
// process of user mode gets a user process of the kernel, with the user's SID, and its device
// handles are that process's handles.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/device_gateway.h"

namespace nt {
class Kernel;
}

namespace win {

class Process;

// The kernel outlives the gateway. user_sid: the SID text the drivers see as the caller's user
// ("" for the system account). Destroying the gateway closes every device it still holds open.
std::shared_ptr<DeviceGateway> MakeKernelGateway(nt::Kernel& kernel, std::string process_name,
                                                 std::string user_sid);

// Gives `process` a gateway into `kernel` as the user of its token.
void ConnectToKernel(Process& process, nt::Kernel& kernel);

}  // namespace win
