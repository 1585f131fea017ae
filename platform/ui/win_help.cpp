// WinHelp without a help viewer: one line per request on standard error, kept for tests.
#include "platform/ui/win_help.h"

#include <cstdio>
#include <mutex>

namespace win::ui {
namespace {

// Guards help_calls. WinHelpA may run on any thread, so each writer and reader holds it, but only
// around touching the vector.
std::mutex help_mutex;
std::vector<HelpCall> help_calls;  // guarded by help_mutex

// What the request asks for, after the file's name.
std::string Describe(UINT command, std::uintptr_t data) {
    // This pointer is read only in the HELP_KEY and HELP_PARTIALKEY cases; every other command
    // treats data as a plain number. For example, HELP_CONTEXT with data 42 gives "context 42".
    const char* keyword = reinterpret_cast<const char*>(data);
    switch (command) {
        case HELP_CONTEXT:
            return "context " + std::to_string(data);
        case HELP_CONTEXTPOPUP:
            return "popup " + std::to_string(data);
        case HELP_QUIT:
            return "quit";
        // HELP_INDEX has the same value as HELP_CONTENTS, so it is also described as "contents".
        case HELP_CONTENTS:
            return "contents";
        case HELP_FINDER:
            return "finder";
        case HELP_HELPONHELP:
            return "help on help";
        case HELP_KEY:
        case HELP_PARTIALKEY:
            return std::string("key ") + (keyword != nullptr ? keyword : "");
        default:
            // Any command not listed above falls here. For example, HELP_FORCEFILE with data 0
            // gives "command 9 data 0".
            return "command " + std::to_string(command) + " data " + std::to_string(data);
    }
}

}  // namespace

std::vector<HelpCall> RecordedHelpCalls() {
    std::lock_guard<std::mutex> hold(help_mutex);
    // The caller gets a copy, so calls recorded later do not change the list it holds.
    return help_calls;
}

void ClearRecordedHelpCalls() {
    std::lock_guard<std::mutex> hold(help_mutex);
    help_calls.clear();
}

}  // namespace win::ui

namespace win {

BOOL WinHelpA(HWND window, const char* file, UINT command, std::uintptr_t data) {
    ui::HelpCall call;
    call.window = window;
    call.file = file != nullptr ? file : "";
    call.command = command;
    call.data = data;
    // With file "app.hlp" and HELP_CONTEXT 42 the line is "WinHelp: app.hlp context 42". With a
    // null or empty file, the file and its space are dropped.
    call.line =
        "WinHelp: " + (call.file.empty() ? "" : call.file + " ") + ui::Describe(command, data);
    // The line is written before the lock is taken, so across threads the order on standard error
    // may differ from the recorded order.
    std::fprintf(stderr, "%s\n", call.line.c_str());
    std::lock_guard<std::mutex> hold(ui::help_mutex);
    ui::help_calls.push_back(std::move(call));
    return TRUE;
}

}  // namespace win
