// WinHelp: programs open their help file at a topic. There is no help viewer here: each request
// is written as one line on standard error ("WinHelp: FILE context N") and kept, so that tests see
// which topic a program asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace win {

// WinHelp commands.
inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_INDEX = 0x0003;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_HELPONHELP = 0x0004;
inline constexpr UINT HELP_SETINDEX = 0x0005;
inline constexpr UINT HELP_SETCONTENTS = 0x0005;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FORCEFILE = 0x0009;
inline constexpr UINT HELP_CONTEXTMENU = 0x000A;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_WM_HELP = 0x000C;
inline constexpr UINT HELP_KEY = 0x0101;
inline constexpr UINT HELP_COMMAND = 0x0102;
inline constexpr UINT HELP_PARTIALKEY = 0x0105;

// Records the request and gives TRUE. `data` is the command's (the platform's ULONG_PTR): the
// context number for HELP_CONTEXT and HELP_CONTEXTPOPUP, a keyword (const char*) for HELP_KEY
// and HELP_PARTIALKEY.
BOOL WinHelpA(HWND window, const char* file, UINT command, std::uintptr_t data);
inline BOOL WinHelp(HWND window, const char* file, UINT command, std::uintptr_t data) {
    return WinHelpA(window, file, command, data);
}

}  // namespace win

namespace win::ui {

struct HelpCall {
    HWND window = nullptr;
    std::string file;
    UINT command = 0;
    std::uintptr_t data = 0;
    std::string line;  // as written on standard error, without the line end
};

// Every WinHelp call of this OS process so far, oldest first (any thread).
std::vector<HelpCall> RecordedHelpCalls();
void ClearRecordedHelpCalls();

}  // namespace win::ui
