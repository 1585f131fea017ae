// Windows of other programs through qvxhost's broker: the RemoteWindows of a program that reaches
// the host over its host link, and the deliveries of other programs' messages to its own windows.
#pragma once

#include <memory>

#include "platform/base/clock.h"
#include "platform/ui/remote_windows.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/process.h"

namespace win::ui {

// The handle numbers of one block the host gives out (every second number of it is used).
inline constexpr std::uint32_t kHostHandleBlock = 4096;

// The broker's windows over `link`. Messages the host carries to this program's windows go to
// each window's thread: a posted one is posted there, a sent one is queued as a sent message
// whose result goes back to the host (0 at once for a window that is gone). `clock`: the clock
// of the program's process, on which its senders wait.
std::shared_ptr<RemoteWindows> MakeHostRemoteWindows(std::shared_ptr<HostLink> link,
                                                     qvx::Clock& clock);

// Before a process's first window: when it is a program on the real clock whose devices are the
// host's (its device gateway is a host link), the machine's directory of windows takes the host's
// broker, once per OS process. A process on a virtual clock (a test's) or with an in-process
// kernel keeps every window of the machine in this OS process.
void ConnectHostWindows(Process& process);

}  // namespace win::ui
