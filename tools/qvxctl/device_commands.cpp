// qvxctl's device commands: win32 calls of a user program, sent to the host's socket.
#include "tools/qvxctl/device_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "drivers/qvxtch/qvxtch_control.h"
#include "platform/base/status.h"
#include "platform/base/strings.h"
#include "platform/win32/device_io.h"
#include "platform/win32/last_error.h"
#include "tools/qvxctl/ctl_tool.h"
#include "tools/qvxctl/host_client.h"

namespace qvx::ctl {
namespace {

struct NamedCode {
    const char* name;
    std::uint32_t code;
};

const NamedCode kCodes[] = {
    {"IOCTL_QVX_POINTER_ON", qvxtch::IOCTL_QVX_POINTER_ON},
    {"IOCTL_QVX_POINTER_OFF", qvxtch::IOCTL_QVX_POINTER_OFF},
    {"IOCTL_QVX_SEND_COMMAND", qvxtch::IOCTL_QVX_SEND_COMMAND},
    {"IOCTL_QVX_READ_REPLY", qvxtch::IOCTL_QVX_READ_REPLY},
    {"IOCTL_QVX_OPEN_SESSION", qvxtch::IOCTL_QVX_OPEN_SESSION},
    {"IOCTL_QVX_CLOSE_SESSION", qvxtch::IOCTL_QVX_CLOSE_SESSION},
    {"IOCTL_QVX_READ_LINE", qvxtch::IOCTL_QVX_READ_LINE},
    {"IOCTL_QVX_WRITE_LINE", qvxtch::IOCTL_QVX_WRITE_LINE},
    {"IOCTL_QVX_RAW_READ", qvxtch::IOCTL_QVX_RAW_READ},
    {"IOCTL_QVX_RAW_WRITE", qvxtch::IOCTL_QVX_RAW_WRITE},
    {"IOCTL_QVX_IS_OWNER", qvxtch::IOCTL_QVX_IS_OWNER},
    {"IOCTL_QVX_SET_BYTE_TIMEOUT", qvxtch::IOCTL_QVX_SET_BYTE_TIMEOUT},
    {"IOCTL_QVX_RELOAD", qvxtch::IOCTL_QVX_RELOAD},
    {"IOCTL_QVX_GET_VERSION", qvxtch::IOCTL_QVX_GET_VERSION},
    {"IOCTL_QVX_GET_STATUS", qvxtch::IOCTL_QVX_GET_STATUS},
    {"IOCTL_QVX_GET_OWNER_NAME", qvxtch::IOCTL_QVX_GET_OWNER_NAME},
};

constexpr DWORD kDefaultOutputSize = 256;

std::optional<std::uint32_t> ParseCode(const std::string& text) {
    for (const NamedCode& named : kCodes) {
        if (text == named.name) return named.code;
    }
    std::string digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return code;
}

// "IOCTL_QVX_GET_VERSION (0x001A20C4)", or the number alone for a code without a name here.
std::string CodeText(std::uint32_t code) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
    for (const NamedCode& named : kCodes) {
        if (named.code == code) return std::string(named.name) + " (" + number + ")";
    }
    return number;
}

struct IoctlArgs {
    std::string device;
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    DWORD output_size = kDefaultOutputSize;
};

bool ParseIoctl(HostArgs args, IoctlArgs* parsed, std::string* error) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--out") {
            if (i + 1 == args.size()) {
                *error = "--out needs a size";
                return false;
            }
            value = args[++i];
        } else if (args[i].starts_with("--out=")) {
            value = args[i].substr(6);
        } else if (args[i].starts_with("--")) {
            *error = "unknown option \"" + args[i] + "\"";
            return false;
        } else {
            positional.push_back(args[i]);
            continue;
        }
        char* end = nullptr;
        const unsigned long size = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || value[0] == '-' || size > 65536) {
            *error = "--out takes a size of 0 to 65536 bytes, not \"" + value + "\"";
            return false;
        }
        parsed->output_size = static_cast<DWORD>(size);
    }
    if (positional.size() < 2 || positional.size() > 3) {
        *error = positional.size() < 2 ? "ioctl needs a device and a control code"
                                       : "unknown argument \"" + positional[3] + "\"";
        return false;
    }
    parsed->device = positional[0];
    const std::optional<std::uint32_t> code = ParseCode(positional[1]);
    if (!code) {
        *error = "not a control code: \"" + positional[1] + "\"";
        return false;
    }
    parsed->code = *code;
    if (positional.size() == 3) {
        std::optional<std::vector<std::uint8_t>> input = ParseHexBytes(positional[2]);
        if (!input) {
            *error = "not hex bytes: \"" + positional[2] + "\"";
            return false;
        }
        parsed->input = std::move(*input);
    }
    return true;
}

// Prints the host's answer to a query that is text for people.
int RunQuery(win::host_link::QueryKind kind, std::ostream& out, std::ostream& err) {
    HostClient client;
    if (!client.Connect(err)) return kExitFailed;
    win::host_link::Message query;
    query.type = win::host_link::MessageType::kQuery;
    query.kind = static_cast<std::uint32_t>(kind);
    const std::optional<win::host_link::Message> reply = client.link().Call(std::move(query));
    if (!reply) {
        err << "qvxctl: the connection to qvxhost was lost\n";
        return kExitFailed;
    }
    if (!NT_SUCCESS(reply->status)) {
        err << "qvxctl: qvxhost did not answer (" << NtStatusName(reply->status) << ": "
            << reply->text << ")\n";
        return kExitFailed;
    }
    out << reply->text;
    return kExitOk;
}

// Opens touchscreen `number_text`'s control device, sends one request without input and
// prints nothing; false after saying what failed.
struct TouchscreenRequest {
    DWORD error = ERROR_SUCCESS;
    std::vector<std::uint8_t> output;
};

std::optional<TouchscreenRequest> SendToTouchscreen(const std::string& number_text,
                                                    std::uint32_t code, DWORD output_size,
                                                    std::ostream& err) {
    HostClient client;
    if (!client.Connect(err)) return std::nullopt;
    HANDLE device = client.Open(TouchscreenName(*ParseTouchscreenNumber(number_text)), err);
    if (device == INVALID_HANDLE_VALUE) return std::nullopt;
    TouchscreenRequest request;
    request.output.resize(output_size);
    DWORD returned = 0;
    if (!win::DeviceIoControl(device, code, nullptr, 0, request.output.data(), output_size,
                              &returned, nullptr)) {
        request.error = win::GetLastError();
    }
    request.output.resize(returned);
    win::CloseHandle(device);
    return request;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

bool CheckNoArgs(HostArgs args, std::string* error) {
    if (args.empty()) return true;
    *error = "unknown argument \"" + args[0] + "\"";
    return false;
}

int RunDevices(HostArgs /*args*/, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    return RunQuery(win::host_link::QueryKind::kDevices, out, err);
}

int RunWmi(HostArgs /*args*/, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    return RunQuery(win::host_link::QueryKind::kWmi, out, err);
}

bool CheckIoctl(HostArgs args, std::string* error) {
    IoctlArgs parsed;
    return ParseIoctl(args, &parsed, error);
}

int RunIoctl(HostArgs args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    IoctlArgs parsed;
    std::string error;
    ParseIoctl(args, &parsed, &error);
    HostClient client;
    if (!client.Connect(err)) return kExitFailed;
    HANDLE device = client.Open(parsed.device, err);
    if (device == INVALID_HANDLE_VALUE) return kExitFailed;
    std::vector<std::uint8_t> output(parsed.output_size);
    DWORD returned = 0;
    const BOOL done = win::DeviceIoControl(
        device, parsed.code, parsed.input.empty() ? nullptr : parsed.input.data(),
        static_cast<DWORD>(parsed.input.size()), output.empty() ? nullptr : output.data(),
        parsed.output_size, &returned, nullptr);
    const DWORD result = done ? ERROR_SUCCESS : win::GetLastError();
    win::CloseHandle(device);
    output.resize(returned);
    out << UserDeviceName(parsed.device) << " " << CodeText(parsed.code) << ": "
        << ErrorText(result) << ", " << returned << " bytes returned\n";
    // Sixteen bytes a line.
    for (std::size_t at = 0; at < output.size(); at += 16) {
        const std::size_t count = std::min<std::size_t>(16, output.size() - at);
        out << HexBytes(std::span(output).subspan(at, count)) << "\n";
    }
    return done ? kExitOk : kExitFailed;
}

bool CheckTouchscreenNumber(HostArgs args, std::string* error) {
    if (args.size() != 1) {
        *error = args.empty() ? "a touchscreen number is needed"
                              : "unknown argument \"" + args[1] + "\"";
        return false;
    }
    if (!ParseTouchscreenNumber(args[0])) {
        *error = "not a touchscreen number (0 to 63): \"" + args[0] + "\"";
        return false;
    }
    return true;
}

int RunStatus(HostArgs args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    const std::optional<TouchscreenRequest> request =
        SendToTouchscreen(args[0], qvxtch::IOCTL_QVX_GET_STATUS, sizeof(qvxtch::TouchStatus), err);
    if (!request) return kExitFailed;
    const std::string name = TouchscreenName(*ParseTouchscreenNumber(args[0]));
    if (request->error != ERROR_SUCCESS || request->output.size() != sizeof(qvxtch::TouchStatus)) {
        err << "qvxctl: " << name << " gave no status (" << ErrorText(request->error) << ")\n";
        return kExitFailed;
    }
    const std::vector<std::uint8_t>& s = request->output;
    out << name << "\n"
        << "  touching:             " << (s[5] != 0 ? "yes" : "no") << "\n"
        << "  pointer output:       " << (s[16] != 0 ? "on" : "off") << "\n"
        << "  touch-downs (kind 1): " << U32At(s, 8) << "\n"
        << "  touch-downs (kind 0): " << U32At(s, 12) << "\n";
    return kExitOk;
}

bool CheckPointer(HostArgs args, std::string* error) {
    if (args.size() != 2) {
        *error = args.size() < 2 ? "pointer needs a touchscreen number and on or off"
                                 : "unknown argument \"" + args[2] + "\"";
        return false;
    }
    if (!CheckTouchscreenNumber(args.first(1), error)) return false;
    if (args[1] != "on" && args[1] != "off") {
        *error = "pointer takes on or off, not \"" + args[1] + "\"";
        return false;
    }
    return true;
}

int RunPointer(HostArgs args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    const bool on = args[1] == "on";
    const std::optional<TouchscreenRequest> request = SendToTouchscreen(
        args[0], on ? qvxtch::IOCTL_QVX_POINTER_ON : qvxtch::IOCTL_QVX_POINTER_OFF, 0, err);
    if (!request) return kExitFailed;
    const std::string name = TouchscreenName(*ParseTouchscreenNumber(args[0]));
    if (request->error != ERROR_SUCCESS) {
        err << "qvxctl: " << name << " refused (" << ErrorText(request->error) << ")\n";
        return kExitFailed;
    }
    out << name << ": pointer output " << (on ? "on" : "off") << "\n";
    return kExitOk;
}

int RunReload(HostArgs args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    const std::optional<TouchscreenRequest> request =
        SendToTouchscreen(args[0], qvxtch::IOCTL_QVX_RELOAD, 0, err);
    if (!request) return kExitFailed;
    const std::string name = TouchscreenName(*ParseTouchscreenNumber(args[0]));
    if (request->error != ERROR_SUCCESS) {
        err << "qvxctl: " << name << " could not reload its settings (" << ErrorText(request->error)
            << ")\n";
        return kExitFailed;
    }
    out << name << ": settings reloaded (this user's included)\n";
    return kExitOk;
}

}  // namespace qvx::ctl
