// The window calls: classes, windows and their life, positions and the z-order, finding windows,
// the glue between painting and the drawing layer, input, capture, focus and the pointer, and
// the surfaces that show a process's windows on a screen. Names, values and results are the
// platform's; each call acts for the calling thread's process.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/messages.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_types.h"

using LONG_PTR = std::intptr_t;

// More window messages of this part of the layer.
inline constexpr UINT WM_PARENTNOTIFY = 0x0210;

// WM_SIZE's kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_NCHITTEST's answers.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTBORDER = 18;

// RedrawWindow.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;

// ChildWindowFromPointEx.
inline constexpr UINT CWP_ALL = 0x0000;
inline constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
inline constexpr UINT CWP_SKIPDISABLED = 0x0002;

// A window's own data words (GetWindowLong) at offsets of cbWndExtra.
inline constexpr int GCL_CBWNDEXTRA = -18;
inline constexpr int GCL_CBCLSEXTRA = -20;
inline constexpr int GCL_WNDPROC = -24;

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};
using WNDCLASSEX = WNDCLASSEXA;

namespace win {

// --- Classes ----------------------------------------------------------------------------------

// Classes belong to the calling process and are found by name without regard to case (or by
// the atom RegisterClass returned, as MAKEINTRESOURCEA(atom)). 0 with
// ERROR_CLASS_ALREADY_EXISTS for a name already registered.
ATOM RegisterClassA(const WNDCLASSA* window_class);
ATOM RegisterClassExA(const WNDCLASSEXA* window_class);
// FALSE with ERROR_CLASS_DOES_NOT_EXIST for no such class, ERROR_CLASS_HAS_WINDOWS while
// windows of it exist.
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, const char* class_name, WNDCLASSA* window_class);
int GetClassNameA(HWND window, char* buffer, int size);
// GCL_HCURSOR, GCL_HBRBACKGROUND, GCL_HICON, GCL_STYLE, GCL_WNDPROC, GCL_CBWNDEXTRA,
// GCL_CBCLSEXTRA; Set returns the value before. The values are pointer-wide here (the
// handles are).
LONG_PTR GetClassLongA(HWND window, int index);
LONG_PTR SetClassLongA(HWND window, int index, LONG_PTR value);

// --- Windows ----------------------------------------------------------------------------------

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
inline HWND CreateWindowA(const char* class_name, const char* window_name, DWORD style, int x,
                          int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          void* param) {
    return CreateWindowExA(0, class_name, window_name, style, x, y, width, height, parent, menu,
                           instance, param);
}
// Only the window's own thread may destroy it (FALSE with ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);  // any thread; also windows of other processes
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
BOOL IsChild(HWND parent, HWND window);
BOOL EnableWindow(HWND window, BOOL enable);  // whether it was disabled before
HWND GetParent(HWND window);                  // the parent, or a top-level window's owner
HWND SetParent(HWND window, HWND parent);
HWND GetWindow(HWND window, UINT relation);
HWND GetDesktopWindow();
HWND GetAncestor(HWND window, UINT flags);
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;
DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id);
// GWL_WNDPROC, GWL_STYLE, GWL_EXSTYLE, GWL_USERDATA, GWL_ID, GWL_HWNDPARENT, GWL_HINSTANCE and
// offsets into the window's extra bytes; pointer-wide here, as the procedures and handles are.
LONG_PTR GetWindowLongA(HWND window, int index);
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetWindowTextA(HWND window, const char* text);
int GetWindowTextA(HWND window, char* buffer, int size);
int GetWindowTextLengthA(HWND window);

// --- Positions, the z-order, showing ----------------------------------------------------------

BOOL GetWindowRect(HWND window, RECT* rect);  // screen pixels
BOOL GetClientRect(HWND window, RECT* rect);  // 0, 0, width, height
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The points' offset from one window's client area to another's (NULL: the screen), as the
// low word (x) and high word (y) of the result.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL ShowWindow(HWND window, int command);  // whether it was visible before
BOOL BringWindowToTop(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND GetActiveWindow();
HWND GetTopWindow(HWND window);  // NULL: the top of the machine's top-level windows
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);  // point in the parent's client pixels
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);

// --- Finding ----------------------------------------------------------------------------------

// Among the machine's top-level windows, hidden ones too; class and title without regard to
// case, NULL for either matches any.
HWND FindWindowA(const char* class_name, const char* window_name);
HWND FindWindowExA(HWND parent, HWND child_after, const char* class_name, const char* window_name);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM data);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data);
BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM data);

// --- Painting ---------------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);  // any thread
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// --- Input, capture, focus, the pointer -------------------------------------------------------

HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND window);
HWND GetFocus();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// The unsuffixed names.
inline ATOM RegisterClass(const WNDCLASSA* c) {
    return RegisterClassA(c);
}
inline ATOM RegisterClassEx(const WNDCLASSEXA* c) {
    return RegisterClassExA(c);
}
inline BOOL UnregisterClass(const char* name, HINSTANCE instance) {
    return UnregisterClassA(name, instance);
}
inline BOOL GetClassInfo(HINSTANCE instance, const char* name, WNDCLASSA* c) {
    return GetClassInfoA(instance, name, c);
}
inline int GetClassName(HWND window, char* buffer, int size) {
    return GetClassNameA(window, buffer, size);
}
inline LONG_PTR GetClassLong(HWND window, int index) {
    return GetClassLongA(window, index);
}
inline LONG_PTR SetClassLong(HWND window, int index, LONG_PTR value) {
    return SetClassLongA(window, index, value);
}
inline HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* window_name,
                           DWORD style, int x, int y, int width, int height, HWND parent,
                           HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowExA(ex_style, class_name, window_name, style, x, y, width, height, parent,
                           menu, instance, param);
}
inline HWND CreateWindow(const char* class_name, const char* window_name, DWORD style, int x, int y,
                         int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                         void* param) {
    return CreateWindowA(class_name, window_name, style, x, y, width, height, parent, menu,
                         instance, param);
}
inline LONG_PTR GetWindowLong(HWND window, int index) {
    return GetWindowLongA(window, index);
}
inline LONG_PTR SetWindowLong(HWND window, int index, LONG_PTR value) {
    return SetWindowLongA(window, index, value);
}
inline LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
    return CallWindowProcA(procedure, window, message, wparam, lparam);
}
inline LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}
inline BOOL SetWindowText(HWND window, const char* text) {
    return SetWindowTextA(window, text);
}
inline int GetWindowText(HWND window, char* buffer, int size) {
    return GetWindowTextA(window, buffer, size);
}
inline int GetWindowTextLength(HWND window) {
    return GetWindowTextLengthA(window);
}
inline HWND FindWindow(const char* class_name, const char* window_name) {
    return FindWindowA(class_name, window_name);
}
inline HWND FindWindowEx(HWND parent, HWND after, const char* class_name, const char* name) {
    return FindWindowExA(parent, after, class_name, name);
}

}  // namespace win

namespace win::ui {

// The screen side of a process's windows: the factory makes a surface for each top-level window
// as it is first shown (nullptr, the default: no screen).
void SetSurfaceFactory(Process& process, std::shared_ptr<SurfaceFactory> factory);
// Where a process's surfaces hand their input and requests (one per process).
SurfaceInput& SurfaceInputOf(Process& process);
// Input as if from the screen, for the calling thread's process: a mouse input with no window
// goes to the window under the point (or to the capture); a key with none to the focus.
void InjectMouse(const MouseInput& input);
void InjectKey(const KeyInput& input);
// What a window's image holds before anything is painted (ARGB): the 3D face grey.
inline constexpr unsigned kFaceColour = 0xFFD4D0C8;
// The pixels of a window (its window rectangle): a copy, and a PNG file of them.
QImage WindowImage(HWND window);
bool SaveWindowImage(HWND window, const std::string& path);

}  // namespace win::ui
