// The qvxctl commands on a running qvxhost, each as a user program of the host: `devices` and
// `wmi` ask the host what it has; `ioctl` sends any control code to any of its devices; `status`,
// `pointer` and `reload` are the touchscreen driver's own requests on \\.\QvxTchN, decoded.
// Each checks its arguments first (Check*: false with a message), then runs: kExitOk, kExitFailed
// when the host is not there or the device refused (after saying so on `err`).
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace qvx::ctl {

using HostArgs = std::span<const std::string>;

bool CheckNoArgs(HostArgs args, std::string* error);
int RunDevices(HostArgs args, std::istream& in, std::ostream& out, std::ostream& err);
int RunWmi(HostArgs args, std::istream& in, std::ostream& out, std::ostream& err);

// ioctl NAME CODE [HEX] [--out N]: CODE in hex ("1A20C4", "0x1A20C4") or by name
// ("IOCTL_QVX_GET_STATUS"); HEX the input bytes; N the output buffer's size (default 256).
bool CheckIoctl(HostArgs args, std::string* error);
int RunIoctl(HostArgs args, std::istream& in, std::ostream& out, std::ostream& err);

// status N; pointer N on|off; reload N.
bool CheckTouchscreenNumber(HostArgs args, std::string* error);
int RunStatus(HostArgs args, std::istream& in, std::ostream& out, std::ostream& err);
bool CheckPointer(HostArgs args, std::string* error);
int RunPointer(HostArgs args, std::istream& in, std::ostream& out, std::ostream& err);
int RunReload(HostArgs args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace qvx::ctl
