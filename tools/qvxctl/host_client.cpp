// The tool's link to the host and the small texts its device commands share.
#include "tools/qvxctl/host_client.h"

#include <cstdio>

#include "drivers/qvxtch/qvxtch_control.h"
#include "platform/base/status.h"
#include "platform/registry/registry_types.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"

namespace qvx::ctl {

HostClient::HostClient() {
    reg::Store::OpenInMemory(&store_);
    win::ProcessOptions options;
    options.name = "qvxctl";
    options.store = store_.get();
    options.clock = &clock_;
    process_ = std::make_unique<win::Process>(std::move(options));
    scope_ = std::make_unique<win::ProcessScope>(*process_);
}

HostClient::~HostClient() {
    link_.reset();
    scope_.reset();
    process_.reset();
}

bool HostClient::Connect(std::ostream& err) {
    DWORD error = ERROR_SUCCESS;
    std::string message;
    link_ = win::CurrentHostLink(&error, &message);
    if (link_) return true;
    err << "qvxctl: " << (message.empty() ? Win32ErrorName(error) : message) << "\n";
    return false;
}

HANDLE HostClient::Open(const std::string& name, std::ostream& err) {
    const std::string user_name = UserDeviceName(name);
    HANDLE device =
        win::CreateFile(user_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        err << "qvxctl: cannot open " << user_name << " (" << ErrorText(win::GetLastError())
            << ")\n";
    }
    return device;
}

std::string UserDeviceName(const std::string& name) {
    if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\")) return name;
    return "\\\\.\\" + name;
}

std::string TouchscreenName(unsigned number) {
    return "\\\\.\\QvxTch" + std::to_string(number);
}

std::optional<unsigned> ParseTouchscreenNumber(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    unsigned number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number > 63) return std::nullopt;
    return number;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) {
            if ((c == ' ' || c == ':') && high < 0) continue;
            return std::nullopt;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

std::string ErrorText(DWORD error) {
    const char* meaning = nullptr;
    switch (error) {
        case qvxtch::kStatusSessionOpen:
            meaning = "a session is already open";
            break;
        case qvxtch::kStatusNotOwner:
            meaning = "not the session's owner, or no session open";
            break;
        case qvxtch::kStatusReadPending:
            meaning = "a raw read is already pending";
            break;
        case qvxtch::kStatusTimeout:
            meaning = "time-out: no reply";
            break;
        case qvxtch::kStatusWriteFailed:
            meaning = "writing to the port failed";
            break;
        default:
            return Win32ErrorName(error);
    }
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X (%s)", static_cast<unsigned>(error), meaning);
    return text;
}

}  // namespace qvx::ctl
