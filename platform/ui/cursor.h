// Cursors: the system's standard cursors (their handles are their IDC_ numbers, each with a
// simple picture), cursors read from .cur and .ani files, the cursor each thread sets and its
// display count, and the machine's table of standard cursors that SetSystemCursor replaces and
// SystemParametersInfo(SPI_SETCURSORS) reloads from the user's settings.
#pragma once

#include <QImage>

#include "platform/ui/ui_types.h"

namespace win {

// The system cursors: LoadCursorA(NULL, IDC_x) gives a handle whose value is the number.
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const char* const IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline const char* const IDC_WAIT = MAKEINTRESOURCEA(32514);
inline const char* const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline const char* const IDC_UPARROW = MAKEINTRESOURCEA(32516);
inline const char* const IDC_SIZE = MAKEINTRESOURCEA(32640);
inline const char* const IDC_ICON = MAKEINTRESOURCEA(32641);
inline const char* const IDC_SIZENWSE = MAKEINTRESOURCEA(32642);
inline const char* const IDC_SIZENESW = MAKEINTRESOURCEA(32643);
inline const char* const IDC_SIZEWE = MAKEINTRESOURCEA(32644);
inline const char* const IDC_SIZENS = MAKEINTRESOURCEA(32645);
inline const char* const IDC_SIZEALL = MAKEINTRESOURCEA(32646);
inline const char* const IDC_NO = MAKEINTRESOURCEA(32648);
inline const char* const IDC_APPSTARTING = MAKEINTRESOURCEA(32650);
inline const char* const IDC_HELP = MAKEINTRESOURCEA(32651);

// The standard cursors that SetSystemCursor replaces.
inline constexpr DWORD OCR_NORMAL = 32512;
inline constexpr DWORD OCR_IBEAM = 32513;
inline constexpr DWORD OCR_WAIT = 32514;
inline constexpr DWORD OCR_CROSS = 32515;
inline constexpr DWORD OCR_UP = 32516;
inline constexpr DWORD OCR_SIZE = 32640;
inline constexpr DWORD OCR_ICON = 32641;
inline constexpr DWORD OCR_SIZENWSE = 32642;
inline constexpr DWORD OCR_SIZENESW = 32643;
inline constexpr DWORD OCR_SIZEWE = 32644;
inline constexpr DWORD OCR_SIZENS = 32645;
inline constexpr DWORD OCR_SIZEALL = 32646;
inline constexpr DWORD OCR_NO = 32648;
inline constexpr DWORD OCR_APPSTARTING = 32650;

inline constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;

// SystemParametersInfo: only the reload of the standard cursors is served here.
inline constexpr UINT SPI_SETCURSORS = 0x0057;

// A null module gives a system cursor (shared: DestroyCursor leaves it). A module's own cursors
// come with the resource layer; until then ERROR_RESOURCE_TYPE_NOT_FOUND.
HCURSOR LoadCursorA(HINSTANCE module, const char* name);
inline HCURSOR LoadCursor(HINSTANCE module, const char* name) {
    return LoadCursorA(module, name);
}
// A .cur file, or the first picture of an .ani file, from the process's drive. A missing file:
// ERROR_FILE_NOT_FOUND; one that is no cursor: ERROR_INVALID_DATA.
HCURSOR LoadCursorFromFileA(const char* path);
inline HCURSOR LoadCursorFromFile(const char* path) {
    return LoadCursorFromFileA(path);
}

// The calling thread's cursor: SetCursor gives the one before (the arrow until the thread sets
// one) and shows the new one in the thread's window under the pointer.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The calling thread's display count (0 at first), moved by one; the new count. Below 0 the
// cursor is hidden in the thread's windows.
int ShowCursor(BOOL show);
HCURSOR CopyCursor(HCURSOR cursor);
// System cursors are kept (TRUE); a bad handle: ERROR_INVALID_CURSOR_HANDLE.
BOOL DestroyCursor(HCURSOR cursor);

inline constexpr DWORD CURSOR_SHOWING = 0x00000001;
struct CURSORINFO {
    DWORD cbSize;
    DWORD flags;
    HCURSOR hCursor;
    POINT ptScreenPos;
};
BOOL GetCursorInfo(CURSORINFO* info);
// Accepted; the pointer is not confined.
BOOL ClipCursor(const RECT* rect);

// Replaces a standard cursor (OCR_x) with the picture of `cursor`, which is destroyed; later
// LoadCursor(NULL, IDC_x) gives the new picture under the same number.
BOOL SetSystemCursor(HCURSOR cursor, DWORD id);
// SPI_SETCURSORS reloads every standard cursor from HKCU\Control Panel\Cursors (a file path,
// or empty for the system's own picture). Other actions: FALSE, ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoA(UINT action, UINT param, void* data, UINT win_ini);
inline BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT win_ini) {
    return SystemParametersInfoA(action, param, data, win_ini);
}

namespace ui {

// A cursor made from a picture, pointing at `hot_spot` (the resource layer makes its cursors
// here). Never fails.
HCURSOR MakeCursor(const QImage& image, POINT hot_spot);

}  // namespace ui
}  // namespace win
