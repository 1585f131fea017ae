// The types the window layer speaks, in the platform's shape: window handles, messages, window
// procedures and classes, and the handles of the drawing objects. Values are the platform's.
#pragma once

#include <cstdint>

#include "platform/win32/display.h"  // HWND, HDC, HMONITOR
#include "platform/win32/module.h"   // HINSTANCE
#include "platform/win32/win_types.h"

using LRESULT = std::intptr_t;
using ATOM = WORD;
using COLORREF = DWORD;

// Handles of user and drawing objects: distinct types, so that a brush is not passed for a pen.
// Their values are numbers of the layer's tables, never addresses.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;  // as on the platform: a cursor is an icon with a hot spot
struct HMENU__;
using HMENU = HMENU__*;
struct HGDIOBJ__ {};  // never made: only its kinds' pointers are
using HGDIOBJ = HGDIOBJ__*;
// The drawing objects are kinds of HGDIOBJ: SelectObject and DeleteObject take any of them.
struct HPEN__ : HGDIOBJ__ {};
using HPEN = HPEN__*;
struct HBRUSH__ : HGDIOBJ__ {};
using HBRUSH = HBRUSH__*;
struct HFONT__ : HGDIOBJ__ {};
using HFONT = HFONT__*;
struct HBITMAP__ : HGDIOBJ__ {};
using HBITMAP = HBITMAP__*;
struct HPALETTE__ : HGDIOBJ__ {};
using HPALETTE = HPALETTE__*;
struct HRGN__ : HGDIOBJ__ {};
using HRGN = HRGN__*;
struct HHOOK__;
using HHOOK = HHOOK__*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
using TIMERPROC = void (*)(HWND window, UINT message, std::uintptr_t id, DWORD time);
using HOOKPROC = LRESULT (*)(int code, WPARAM wparam, LPARAM lparam);
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM data);

struct SIZE {
    LONG cx;
    LONG cy;
};

// A message as a queue gives it: time is the tick count when it was queued, pt the cursor then.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // a brush, or a system colour index + 1
    const char* lpszMenuName;
    const char* lpszClassName;
};
using WNDCLASS = WNDCLASSA;

// What WM_CREATE and WM_NCCREATE carry in lParam.
struct CREATESTRUCTA {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTA;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

// What a message hook of the WH_GETMESSAGE or WH_CALLWNDPROC kind sees.
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

inline constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}
inline constexpr BYTE GetRValue(COLORREF colour) {
    return static_cast<BYTE>(colour);
}
inline constexpr BYTE GetGValue(COLORREF colour) {
    return static_cast<BYTE>(colour >> 8);
}
inline constexpr BYTE GetBValue(COLORREF colour) {
    return static_cast<BYTE>(colour >> 16);
}

inline constexpr WORD LOWORD(std::uintptr_t value) {
    return static_cast<WORD>(value & 0xFFFF);
}
inline constexpr WORD HIWORD(std::uintptr_t value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
// Signed coordinates out of a mouse message's lParam.
inline constexpr int GET_X_LPARAM(LPARAM value) {
    return static_cast<short>(static_cast<WORD>(value & 0xFFFF));
}
inline constexpr int GET_Y_LPARAM(LPARAM value) {
    return static_cast<short>(static_cast<WORD>((value >> 16) & 0xFFFF));
}
// A resource named by number, as the resource calls take it.
inline const char* MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const void* name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
