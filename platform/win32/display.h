// The displays as a user program sees them: the screen metrics, the double-click settings, the
// monitor functions, the display devices and information contexts on them. Every call reads the
// layout of the calling process: the one set on it (tests, a process with an in-process
// kernel), else the host's, else the default layout (one 1024x768 screen) when no host answers.
//
// The flavour decides what a program sees. Windows 98 and 2000 see every monitor; on Windows 95
// and NT 4 only the primary one exists (as the screen "DISPLAY"), the virtual-screen metrics
// (76 to 81) are 0, and GetProcAddress finds none of the monitor functions, so that programs take
// their one-screen path.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/display_layout.h"
#include "platform/win32/win_types.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HDC__;
using HDC = HDC__*;
struct HWND__;
using HWND = HWND__*;

namespace win {

class Process;

// GetSystemMetrics indices.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CYSMCAPTION = 51;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
inline constexpr int SM_SAMEDISPLAYFORMAT = 81;

// The primary screen's size, the virtual screen (all monitors), the monitor count, whether all
// monitors have the same colour format, the double-click rectangle, and the sizes of window
// frames (borders 1, fixed frames 3, sizing frames 4, edges 2, captions 19, small captions 16
// pixels: the platform's at 96 dots per inch). 0 for any other index, and for 76 to 81 on
// Windows 95 and NT 4, as there.
int GetSystemMetrics(int index);
// The double-click time in milliseconds.
UINT GetDoubleClickTime();

// Monitors.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr std::size_t CCHDEVICENAME = 32;

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
struct MONITORINFOEXA {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    char szDevice[CCHDEVICENAME];
};
static_assert(sizeof(MONITORINFO) == 40 && sizeof(MONITORINFOEXA) == 72);

// The monitor that holds the point; else by the flags: none, the primary, or the nearest.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// The monitor that shares the largest area with the rectangle; else as MonitorFromPoint.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// The monitor of the window's rectangle, as MonitorFromRect. A null window holds no monitor and
// so is answered by the flags (none for MONITOR_DEFAULTTONULL, else the primary); a handle that
// is no window is invalid (NULL, ERROR_INVALID_WINDOW_HANDLE).
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// Where the window layer's windows are: fills the window's rectangle on the virtual desktop,
// false for a handle that is no window. The layer sets it on its first use; until then every
// window is invalid.
using WindowRectLookup = bool (*)(HWND window, RECT* rect);
void SetWindowRectLookup(WindowRectLookup lookup);

// Fills MONITORINFO, or MONITORINFOEXA with the device name, as cbSize says (40 or 72 bytes);
// FALSE with ERROR_INVALID_PARAMETER for another size, ERROR_INVALID_MONITOR_HANDLE for a
// monitor that is not one.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
inline BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    return GetMonitorInfoA(monitor, info);
}

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);
// Calls `callback` for each monitor, in order, with its rectangle, or with its part inside
// `clip` for the monitors that meet `clip`. The device context must be null (there is no
// painting yet: ERROR_INVALID_PARAMETER otherwise). TRUE when every call returned TRUE; a call
// that returns FALSE ends the enumeration and the function returns FALSE.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC callback, LPARAM data);

// Display devices.
inline constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
inline constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;

struct DISPLAY_DEVICEA {
    DWORD cb;
    char DeviceName[32];
    char DeviceString[128];
    DWORD StateFlags;
    char DeviceID[128];
    char DeviceKey[128];
};
static_assert(sizeof(DISPLAY_DEVICEA) == 424);
// The size of the record up to StateFlags (the first systems had no DeviceID and DeviceKey).
inline constexpr DWORD kDisplayDeviceShortSize = 168;

// The display adapter number `device_number` (device must be NULL): its name "\\.\DisplayN",
// description and state flags. FALSE past the last one, for a non-null device (monitors of an
// adapter are not listed), and for a cb smaller than kDisplayDeviceShortSize.
BOOL EnumDisplayDevicesA(const char* device, DWORD device_number, DISPLAY_DEVICEA* display_device,
                         DWORD flags);
inline BOOL EnumDisplayDevices(const char* device, DWORD device_number,
                               DISPLAY_DEVICEA* display_device, DWORD flags) {
    return EnumDisplayDevicesA(device, device_number, display_device, flags);
}

// Device contexts on a display. The driver name is "DISPLAY" (with device NULL: the primary
// screen) or a device name "\\.\DisplayN" as the driver or the device; a name of no monitor the
// process sees gives NULL. The context keeps the monitor's mode as it was at creation.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int VREFRESH = 116;
// The fixed capabilities of a 32-bit raster display at 96 dots per inch.
inline constexpr int TECHNOLOGY = 2;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_BITMAP64 = 0x0008;
inline constexpr int RC_DI_BITMAP = 0x0080;
inline constexpr int RC_DIBTODEV = 0x0200;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int RC_STRETCHDIB = 0x2000;

HDC CreateICA(const char* driver, const char* device, const char* output, const void* init_data);
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* init_data);
inline HDC CreateIC(const char* driver, const char* device, const char* output,
                    const void* init_data) {
    return CreateICA(driver, device, output, init_data);
}
inline HDC CreateDC(const char* driver, const char* device, const char* output,
                    const void* init_data) {
    return CreateDCA(driver, device, output, init_data);
}
BOOL DeleteDC(HDC dc);
// HORZRES, VERTRES, BITSPIXEL, PLANES (1) and VREFRESH of the context's monitor, and the fixed
// capabilities above (LOGPIXELSX/Y 96, NUMCOLORS -1, SIZEPALETTE 0...); 0 for another index or a
// context that is not one. The drawing layer's contexts answer for the primary monitor.
int GetDeviceCaps(HDC dc, int index);

// The drawing layer (platform/ui) makes device contexts that draw; they and the information
// contexts are one kind of handle: their values come from one range, and DeleteDC and
// GetDeviceCaps pass the drawing layer's to it. The layer sets its hooks on first use.
struct DrawingContextHooks {
    bool (*is_context)(HDC dc);  // whether the value is one of the layer's contexts
    BOOL (*delete_context)(HDC dc);
};
void SetDrawingContextHooks(DrawingContextHooks hooks);
// A value for a new device context, unique among the information contexts and the layer's.
HDC NewDeviceContextHandle();

// The layout the process sees; setting one makes the process stop asking the host. A layout
// that is not sound (CheckDisplayLayout) is not taken: what is wrong is returned.
LayoutError SetProcessDisplayLayout(Process& process, DisplayLayout layout);
std::shared_ptr<const DisplayLayout> ProcessDisplayLayout(Process& process);

// Registers the user32 functions above for GetProcAddress (the monitor functions only for the
// flavours that have them). Called once by the module layer before its first lookup.
void RegisterDisplayProcs();

}  // namespace win
