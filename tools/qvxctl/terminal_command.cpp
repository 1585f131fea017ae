// qvxctl terminal: the session requests of the touchscreen's control device, one command a
// line; what follows a reply at once (further replies, data lines) is printed too.
#include "tools/qvxctl/terminal_command.h"

#include <cstring>
#include <vector>

#include "drivers/qvxtch/qvxtch_control.h"
#include "platform/win32/device_io.h"
#include "platform/win32/last_error.h"
#include "tools/qvxctl/ctl_tool.h"
#include "tools/qvxctl/host_client.h"

namespace qvx::ctl {
namespace {

constexpr DWORD kReplySize = 256;

BOOL Control(HANDLE device, std::uint32_t code, const void* input, DWORD input_size,
             void* output = nullptr, DWORD output_size = 0, DWORD* returned = nullptr) {
    DWORD ignored = 0;
    return win::DeviceIoControl(device, code, input, input_size, output, output_size,
                                returned != nullptr ? returned : &ignored, nullptr);
}

BOOL SetByteTimeout(HANDLE device, std::int32_t timeout_ms) {
    return Control(device, qvxtch::IOCTL_QVX_SET_BYTE_TIMEOUT, &timeout_ms, sizeof timeout_ms);
}

// The session's owner name: "qvxctl" in UTF-16, as the suite's programs store theirs.
qvxtch::SessionOpen SessionRequest() {
    qvxtch::SessionOpen open{};
    const char* name = "qvxctl";
    for (std::size_t i = 0; name[i] != '\0'; ++i)
        open.owner_name[2 * i] = static_cast<std::uint8_t>(name[i]);
    open.byte_timeout_ms = kReplyByteTimeoutMs;
    return open;
}

// Sends one command and prints its reply and any reply that follows at once; false when the
// port failed (the session cannot go on).
bool Exchange(HANDLE device, const std::string& command, std::ostream& out, std::ostream& err) {
    char reply[kReplySize];
    DWORD returned = 0;
    if (!Control(device, qvxtch::IOCTL_QVX_SEND_COMMAND, command.data(),
                 static_cast<DWORD>(command.size()), reply, kReplySize, &returned)) {
        const DWORD error = win::GetLastError();
        if (error == qvxtch::kStatusTimeout) {
            out << "(no reply)\n";
            out.flush();
            return true;
        }
        err << "qvxctl: the command failed (" << ErrorText(error) << ")\n";
        return false;
    }
    out << std::string(reply, returned) << "\n";
    out.flush();
    // What the controller sends after the first reply follows within a short pause: further
    // replies (framed) and data lines (a block's hex, not framed), each up to its carriage
    // return.
    SetByteTimeout(device, kFurtherReplyTimeoutMs);
    while (Control(device, qvxtch::IOCTL_QVX_READ_LINE, nullptr, 0, reply, kReplySize, &returned)) {
        const std::size_t start = returned > 0 && reply[0] == 0x01 ? 1 : 0;
        out << std::string(reply + start, returned - start) << "\n";
        out.flush();
    }
    SetByteTimeout(device, kReplyByteTimeoutMs);
    return true;
}

}  // namespace

int RunTerminal(std::span<const std::string> args, std::istream& in, std::ostream& out,
                std::ostream& err) {
    const std::string name = TouchscreenName(*ParseTouchscreenNumber(args[0]));
    HostClient client;
    if (!client.Connect(err)) return kExitFailed;
    HANDLE device = client.Open(name, err);
    if (device == INVALID_HANDLE_VALUE) return kExitFailed;
    const qvxtch::SessionOpen open = SessionRequest();
    if (!Control(device, qvxtch::IOCTL_QVX_OPEN_SESSION, &open, sizeof open)) {
        err << "qvxctl: no session on " << name << " (" << ErrorText(win::GetLastError()) << ")\n";
        win::CloseHandle(device);
        return kExitFailed;
    }
    out << "session open on " << name << "; a command a line, \"quit\" or end of input ends it\n";
    out.flush();
    bool port_ok = true;
    std::string line;
    while (port_ok && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") break;
        if (line.empty()) continue;
        port_ok = Exchange(device, line, out, err);
    }
    Control(device, qvxtch::IOCTL_QVX_CLOSE_SESSION, nullptr, 0);
    win::CloseHandle(device);
    out << "session closed\n";
    return port_ok ? kExitOk : kExitFailed;
}

}  // namespace qvx::ctl
