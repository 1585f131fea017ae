// qvx-window-probe: a program with one window, for tests of windows across programs and for
// trying them by hand against a running qvxhost. It prints every message its window procedure
// gets ("message 0x0010 wparam 0 lparam 0"), answers 1125 with wParam + 1, and on 1126 sends
// 1125 with lParam to the window whose handle is wParam and answers what that returned. It exits
// when its window is destroyed.
//
//   qvx-window-probe [--class C] [--title T] [--hang] [--send TARGET MESSAGE [WPARAM [LPARAM]]
//                    [--timeout MS]]
//
// --hang: once the window is made, the program stops taking messages (a program that hangs).
// --send: once the window is made, sends the message to TARGET (a handle, or CLASS:TITLE found
// with FindWindow; WPARAM "self" is the probe's own window), prints "sent result R error E" and
// ends. Numbers are decimal or 0x hexadecimal.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/message_api.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace {

constexpr UINT kAddOne = 1125;    // answered with wParam + 1
constexpr UINT kSendBack = 1126;  // sends kAddOne with lParam to the window wParam names

struct Options {
    std::string class_name = "QvxWindowProbe";
    std::string title = "probe";
    bool hang = false;
    std::vector<std::string> send;  // TARGET MESSAGE [WPARAM [LPARAM]]
    DWORD timeout_ms = INFINITE;
};

std::optional<std::uint64_t> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::uint64_t value = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (*end != '\0' || text[hex ? 2 : 0] == '-') return std::nullopt;
    return value;
}

void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Hex(std::uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

LRESULT ProbeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Print("message " + Hex(message, 4) + " wparam " + std::to_string(wparam) + " lparam " +
          std::to_string(lparam));
    switch (message) {
        case kAddOne:
            return static_cast<LRESULT>(wparam + 1);
        case kSendBack:
            return win::SendMessageA(reinterpret_cast<HWND>(wparam), kAddOne,
                                     static_cast<WPARAM>(lparam), 0);
        case WM_DESTROY:
            win::PostQuitMessage(0);
            return 0;
        default:
            return win::DefWindowProcA(window, message, wparam, lparam);
    }
}

bool ParseArgs(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--class" && has_value) {
            options->class_name = argv[++i];
        } else if (arg == "--title" && has_value) {
            options->title = argv[++i];
        } else if (arg == "--hang") {
            options->hang = true;
        } else if (arg == "--timeout" && has_value) {
            const auto value = Number(argv[++i]);
            if (!value || *value > 0xFFFFFFFFu) return false;
            options->timeout_ms = static_cast<DWORD>(*value);
        } else if (arg == "--send" && i + 2 < argc) {
            options->send.push_back(argv[++i]);
            options->send.push_back(argv[++i]);
            while (i + 1 < argc && options->send.size() < 4 && argv[i + 1][0] != '-')
                options->send.push_back(argv[++i]);
        } else {
            return false;
        }
    }
    return true;
}

// The window TARGET names: a handle, or CLASS:TITLE.
HWND Target(const std::string& target) {
    if (const auto number = Number(target))
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*number));
    const std::size_t colon = target.find(':');
    if (colon == std::string::npos) return win::FindWindowA(target.c_str(), nullptr);
    return win::FindWindowA(target.substr(0, colon).c_str(), target.substr(colon + 1).c_str());
}

int SendAndReport(const Options& options, HWND self) {
    const HWND target = Target(options.send[0]);
    if (target == nullptr) {
        Print("not found " + options.send[0]);
        return 1;
    }
    std::uint64_t values[3] = {0, 0, 0};
    for (std::size_t i = 1; i < options.send.size(); ++i) {
        if (i == 2 && options.send[i] == "self") {
            values[i - 1] = reinterpret_cast<std::uintptr_t>(self);
            continue;
        }
        const auto value = Number(options.send[i]);
        if (!value) {
            Print("bad number " + options.send[i]);
            return 2;
        }
        values[i - 1] = *value;
    }
    std::uintptr_t result = 0;
    win::SetLastError(0);
    const LRESULT sent = win::SendMessageTimeoutA(
        target, static_cast<UINT>(values[0]), static_cast<WPARAM>(values[1]),
        static_cast<LPARAM>(values[2]), SMTO_NORMAL, options.timeout_ms, &result);
    Print("sent result " + std::to_string(sent != 0 ? static_cast<LRESULT>(result) : 0) +
          " error " + std::to_string(sent != 0 ? 0 : win::GetLastError()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: qvx-window-probe [--class C] [--title T] [--hang] [--send TARGET "
                     "MESSAGE [WPARAM [LPARAM]]] [--timeout MS]\n");
        return 2;
    }
    std::unique_ptr<win::Process> process;
    std::string message;
    if (win::Process::StartProgram("qvx-window-probe", &process, &message) != ERROR_SUCCESS) {
        std::fprintf(stderr, "qvx-window-probe: %s\n", message.c_str());
        return 1;
    }
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = ProbeProcedure;
    window_class.lpszClassName = options.class_name.c_str();
    win::RegisterClassA(&window_class);
    const HWND window = win::CreateWindowExA(0, options.class_name.c_str(), options.title.c_str(),
                                             WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                             nullptr, nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "qvx-window-probe: no window (error %u)\n", win::GetLastError());
        return 1;
    }
    Print("ready " + Hex(reinterpret_cast<std::uintptr_t>(window), 8));
    if (!options.send.empty()) {
        const int status = SendAndReport(options, window);
        win::DestroyWindow(window);
        return status;
    }
    if (options.hang) {
        // Stops taking messages for good: only a signal ends it.
        while (true)
            ::pause();
    }
    MSG msg{};
    while (win::GetMessageA(&msg, nullptr, 0, 0) > 0)
        win::DispatchMessageA(&msg);
    return 0;
}
