// qvxctl windows / window post|send: the host's window requests, made directly on the link.
#include "tools/qvxctl/window_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/win32/host_window_record.h"
#include "tools/qvxctl/ctl_tool.h"
#include "tools/qvxctl/host_client.h"

namespace qvx::ctl {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::WindowRequest;

// Decimal or 0x hexadecimal, at most `max`; a leading '-' only where negative is allowed.
std::optional<std::int64_t> ParseNumber(const std::string& text, std::uint64_t max,
                                        bool negative_allowed) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative && !negative_allowed) return std::nullopt;
    const std::string digits = negative ? text.substr(1) : text;
    const bool hex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const std::string body = hex ? digits.substr(2) : digits;
    if (body.empty() || body.size() > 16) return std::nullopt;
    for (const char c : body) {
        if (hex ? std::isxdigit(static_cast<unsigned char>(c)) == 0 : (c < '0' || c > '9'))
            return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const std::uint64_t value = std::strtoull(body.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || value > max) return std::nullopt;
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

Message WindowRequestOf(WindowRequest kind) {
    Message request;
    request.type = MessageType::kWindow;
    request.kind = static_cast<std::uint32_t>(kind);
    return request;
}

}  // namespace

bool ParseWindowArgs(std::span<const std::string> args, WindowMessageArgs* parsed,
                     std::string* error) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--timeout") {
            const auto timeout =
                i + 1 < args.size() ? ParseNumber(args[i + 1], 0xFFFFFFFEu, false) : std::nullopt;
            if (!timeout) {
                *error = "--timeout takes milliseconds, 0 to 4294967294";
                return false;
            }
            parsed->timeout_ms = static_cast<std::uint32_t>(*timeout);
            ++i;
            continue;
        }
        values.push_back(args[i]);
    }
    if (values.size() < 3 || values.size() > 5 || (values[0] != "post" && values[0] != "send")) {
        *error = "window takes post|send HWND MESSAGE [WPARAM [LPARAM]] [--timeout MS]";
        return false;
    }
    parsed->send = values[0] == "send";
    const auto window = ParseNumber(values[1], 0xFFFFFFFFu, false);
    if (!window || *window == 0) {
        *error = "not a window handle: " + values[1];
        return false;
    }
    parsed->window = static_cast<std::uint32_t>(*window);
    const auto message = ParseNumber(values[2], 0xFFFFFFFFu, false);
    if (!message) {
        *error = "not a message number: " + values[2];
        return false;
    }
    parsed->message = static_cast<std::uint32_t>(*message);
    if (values.size() > 3) {
        const auto wparam = ParseNumber(values[3], 0xFFFFFFFFFFFFFFFFull, false);
        if (!wparam) {
            *error = "not a WPARAM: " + values[3];
            return false;
        }
        parsed->wparam = static_cast<std::uint64_t>(*wparam);
    }
    if (values.size() > 4) {
        const auto lparam = ParseNumber(values[4], 0x7FFFFFFFFFFFFFFFull, true);
        if (!lparam) {
            *error = "not an LPARAM: " + values[4];
            return false;
        }
        parsed->lparam = *lparam;
    }
    if (!parsed->send && parsed->timeout_ms != WindowMessageArgs{}.timeout_ms) {
        *error = "--timeout is for send only";
        return false;
    }
    return true;
}

bool CheckWindowArgs(std::span<const std::string> args, std::string* error) {
    WindowMessageArgs parsed;
    return ParseWindowArgs(args, &parsed, error);
}

int RunWindowsOn(win::HostLink& link, std::ostream& out, std::ostream& err) {
    const std::optional<Message> reply = link.Call(WindowRequestOf(WindowRequest::kList));
    std::vector<win::host_link::WindowRecord> records;
    if (!reply || reply->status != STATUS_SUCCESS ||
        !win::host_link::DecodeWindowRecords(reply->bytes, &records)) {
        err << "qvxctl: qvxhost did not list its windows\n";
        return kExitFailed;
    }
    if (records.empty()) out << "no windows\n";
    for (const auto& record : records) {
        out << Hex(record.handle) << " pid " << record.process_id << " tid " << record.thread_id
            << ((record.flags & win::host_link::kRecordVisible) != 0 ? " visible" : " hidden")
            << ((record.flags & win::host_link::kRecordTopmost) != 0 ? " topmost" : "") << " ("
            << record.left << "," << record.top << ")-(" << record.right << "," << record.bottom
            << ") class \"" << record.class_name << "\" title \"" << record.title << "\"\n";
    }
    return kExitOk;
}

int RunWindowOn(win::HostLink& link, const WindowMessageArgs& args, std::ostream& out,
                std::ostream& err) {
    Message request = WindowRequestOf(args.send ? WindowRequest::kSend : WindowRequest::kPost);
    request.window = args.window;
    request.message = args.message;
    request.wparam = args.wparam;
    request.lparam = args.lparam;
    request.timeout_ms = args.timeout_ms;
    const std::optional<Message> reply = link.Call(std::move(request));
    if (!reply) {
        err << "qvxctl: the connection to qvxhost was lost\n";
        return kExitFailed;
    }
    if (reply->status == STATUS_INVALID_HANDLE) {
        err << "qvxctl: no window " << Hex(args.window) << " (ERROR_INVALID_WINDOW_HANDLE)\n";
        return kExitFailed;
    }
    if (reply->status == STATUS_TIMEOUT) {
        err << "qvxctl: window " << Hex(args.window) << " did not answer in " << args.timeout_ms
            << " ms (ERROR_TIMEOUT)\n";
        return kExitFailed;
    }
    if (reply->status != STATUS_SUCCESS) {
        char status[16];
        std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(reply->status));
        err << "qvxctl: qvxhost refused the message (status " << status << ")\n";
        return kExitFailed;
    }
    if (args.send) out << "result " << reply->result << "\n";
    return kExitOk;
}

int RunWindows(std::span<const std::string> /*args*/, std::istream& /*in*/, std::ostream& out,
               std::ostream& err) {
    HostClient client;
    if (!client.Connect(err)) return kExitFailed;
    return RunWindowsOn(client.link(), out, err);
}

int RunWindow(std::span<const std::string> args, std::istream& /*in*/, std::ostream& out,
              std::ostream& err) {
    WindowMessageArgs parsed;
    std::string error;
    if (!ParseWindowArgs(args, &parsed, &error)) {
        err << "qvxctl: " << error << "\n";
        return kExitUsage;
    }
    HostClient client;
    if (!client.Connect(err)) return kExitFailed;
    return RunWindowOn(client.link(), parsed, out, err);
}

}  // namespace qvx::ctl
