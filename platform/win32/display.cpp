// Screen metrics, monitors, display devices and information contexts over the process's layout.
#include "platform/win32/display.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/win32/host_connection.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module_table.h"
#include "platform/win32/process.h"

namespace win {

namespace {

// Windows 98 and 2000 have several monitors; 95 and NT 4 show programs the primary one only.
bool HasMonitors(Flavour flavour) {
    return flavour == Flavour::kWin98 || flavour == Flavour::kWin2000;
}

// The host's layout; the default one when no host answers or its record is bad.
DisplayLayout HostLayout() {
    // Each call asks the host again and caches nothing. Every display call on a process with no
    // layout of its own therefore makes one round trip.
    const std::shared_ptr<HostLink> link = CurrentHostLink();
    if (link != nullptr) {
        host_link::Message query;
        query.type = host_link::MessageType::kQuery;
        query.kind = static_cast<std::uint32_t>(host_link::QueryKind::kDisplays);
        const std::optional<host_link::Message> reply = link->Call(std::move(query));
        DisplayLayout layout;
        // A missing reply, a failing status, or a record that fails DecodeDisplayLayout (which
        // also runs CheckDisplayLayout) all fall back to the default layout. `layout` is only
        // filled in on success.
        if (reply && NT_SUCCESS(reply->status) &&
            DecodeDisplayLayout(reply->bytes, &layout) == LayoutError::kNone)
            return layout;
    }
    return DefaultDisplayLayout();
}

// The monitors the calling process sees, in order.
DisplayLayout SeenLayout() {
    Process& process = Process::Current();
    const std::shared_ptr<const DisplayLayout> set = process.display_layout();
    // A layout set on the process wins over the host's and is copied here. Each call then works on
    // one snapshot that a later SetProcessDisplayLayout cannot change partway through.
    DisplayLayout layout = set != nullptr ? *set : HostLayout();
    // On 95 and NT 4 only the primary is left. Handle 1 is then the primary, and SM_CMONITORS,
    // enumeration, device listing and OpenContext's name lookup see one monitor.
    if (!HasMonitors(process.flavour()))
        std::erase_if(layout.monitors, [](const MonitorLayout& m) { return !m.primary; });
    return layout;
}

// The layout must hold a primary monitor; the result of find_if is dereferenced without a check.
// CheckDisplayLayout requires exactly one for every layout it passes.
const MonitorLayout& Primary(const DisplayLayout& layout) {
    return *std::find_if(layout.monitors.begin(), layout.monitors.end(),
                         [](const MonitorLayout& m) { return m.primary; });
}

// A monitor's handle is its place in the layout, from 1.
HMONITOR MonitorHandle(std::size_t index) {
    // Handles start at 1, so no monitor gets the null handle: index 0 becomes 1. A handle names a
    // position, so after the layout changes the same handle may name another monitor, or none.
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

std::optional<std::size_t> MonitorIndex(const DisplayLayout& layout, HMONITOR monitor) {
    const auto value = reinterpret_cast<std::uintptr_t>(monitor);
    // This reverses MonitorHandle. Null and any value past the count are refused; with two
    // monitors, 3 and up fail, and handle 2 gives index 1.
    if (value == 0 || value > layout.monitors.size()) return std::nullopt;
    return value - 1;
}

HMONITOR PrimaryHandle(const DisplayLayout& layout) {
    const auto primary = std::find_if(layout.monitors.begin(), layout.monitors.end(),
                                      [](const MonitorLayout& m) { return m.primary; });
    // This has the same precondition as Primary: the layout must hold a primary monitor.
    return MonitorHandle(static_cast<std::size_t>(primary - layout.monitors.begin()));
}

LONG Width(const RECT& rect) {
    return rect.right - rect.left;
}
LONG Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

// How far a rectangle is from another along each axis (0 where they overlap), squared.
std::uint64_t DistanceSquared(const RECT& a, const RECT& b) {
    // In 64 bits: a caller's rectangle may reach the ends of the coordinates (and a monitor is
    // within kMaxCoordinate), so each distance fits 33 bits and the sum of squares 64 unsigned.
    const std::int64_t dx = std::max<std::int64_t>(
        {0, std::int64_t{b.left} - a.right + 1, std::int64_t{a.left} - b.right + 1});
    const std::int64_t dy = std::max<std::int64_t>(
        {0, std::int64_t{b.top} - a.bottom + 1, std::int64_t{a.top} - b.bottom + 1});
    // Right and bottom edges are exclusive, so the distance runs from the last pixel of one
    // rectangle to the first pixel of the other. For a = {0,0,100,100} and b = {150,0,250,100}: dx
    // = max(0, 150-100+1, 0-250+1) = 51 and dy = 0, giving 2601.
    return static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
}

std::optional<RECT> Intersection(const RECT& a, const RECT& b) {
    const RECT both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    // Rectangles that only touch (a.right == b.left) share no pixel and give nothing. An empty
    // input rectangle gives nothing too.
    if (both.right <= both.left || both.bottom <= both.top) return std::nullopt;
    return both;
}

// The monitor no rectangle met, by the flags.
HMONITOR ByFlags(const DisplayLayout& layout, const RECT& rect, DWORD flags) {
    if (flags == MONITOR_DEFAULTTOPRIMARY) return PrimaryHandle(layout);
    // Any other flag value gives null, MONITOR_DEFAULTTONULL included.
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    // Only a strictly smaller distance replaces the choice, so ties go to the lower index. With
    // one monitor the loop does not run and that monitor is returned.
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < layout.monitors.size(); ++i) {
        if (DistanceSquared(rect, layout.monitors[i].desktop) <
            DistanceSquared(rect, layout.monitors[nearest].desktop))
            nearest = i;
    }
    return MonitorHandle(nearest);
}

bool SameName(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded. The four-iterator std::equal also compares lengths, so names
    // of different length never match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

void CopyName(std::string_view name, char* to, std::size_t size) {
    // `size` must be at least 1. The name is cut to size - 1 bytes and then NUL-terminated, so a
    // 40-character name copied into 32 bytes keeps 31.
    const std::size_t length = std::min(name.size(), size - 1);
    std::memcpy(to, name.data(), length);
    to[length] = '\0';
}

// The information contexts open in any process, by handle value.
struct Contexts {
    // This registry is shared by OpenContext, NewDeviceContextHandle, DeleteDC and GetDeviceCaps.
    // Each of them takes this mutex for every access to the fields.
    std::mutex mutex;
    // One counter serves both information contexts and the drawing layer's. It starts at 0x1000
    // and steps by 4, so it never gives out 0 and hands each value out once until it wraps.
    std::uintptr_t next = 0x1000;                      // guarded by mutex
    // Each handle maps to a copy of its monitor. A context therefore keeps the mode it had at
    // creation after the layout changes.
    std::map<std::uintptr_t, MonitorLayout> by_value;  // guarded by mutex
};

Contexts& contexts() {
    // The registry is allocated and never deleted, so it is never destroyed and stays usable
    // during static destruction.
    static Contexts* made = new Contexts;
    return *made;
}

// The drawing layer's hooks; set once, read by any thread.
std::atomic<bool> drawing_hooks_set{false};
DrawingContextHooks drawing_hooks{};  // written once before drawing_hooks_set

const DrawingContextHooks* DrawingHooks() {
    // This acquire pairs with the release store in SetDrawingContextHooks. A thread that sees the
    // flag also sees the hooks written before it; before that the result is null.
    return drawing_hooks_set.load(std::memory_order_acquire) ? &drawing_hooks : nullptr;
}

// The fixed capabilities every display context has (32 bits per pixel, 96 dots per inch).
std::optional<int> FixedCaps(int index) {
    // GetDeviceCaps asks this before MonitorCaps, so these indices never depend on the monitor.
    switch (index) {
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        case NUMCOLORS:
            return -1;  // more than 256 colours
        case RASTERCAPS:
            return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                   RC_STRETCHDIB;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case SIZEPALETTE:
            return 0;
        default:
            return std::nullopt;
    }
}

// The monitor's mode, as the context keeps it.
int MonitorCaps(const MonitorLayout& monitor, int index) {
    // The values come from the monitor copy held for the context. Any index found neither here nor
    // in FixedCaps gives 0.
    switch (index) {
        case HORZRES:
            return Width(monitor.desktop);
        case VERTRES:
            return Height(monitor.desktop);
        case BITSPIXEL:
            return static_cast<int>(monitor.bits_per_pixel);
        case PLANES:
            return 1;
        case VREFRESH:
            return static_cast<int>(monitor.refresh_hz);
        default:
            return 0;
    }
}

HDC OpenContext(const char* driver, const char* device) {
    // At least one name is needed: both null fail before any layout is read.
    if (driver == nullptr && device == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DisplayLayout layout = SeenLayout();
    // "DISPLAY" alone is the primary screen; a device name (as driver or device) its monitor.
    const char* name = device;
    // With no device, a driver of "DISPLAY" in any letter case means the primary, and any other
    // driver is taken as a device name. CreateDC("DISPLAY", nullptr) opens the primary;
    // CreateDC(nullptr, "\\.\Display2") and CreateDC("\\.\Display2", nullptr) both open the
    // monitor of that name.
    if (name == nullptr) name = SameName(driver, "DISPLAY") ? nullptr : driver;
    const MonitorLayout* found = name == nullptr ? &Primary(layout) : nullptr;
    // The first case-insensitive match wins. On 95 and NT 4 only the primary is listed, so any
    // other monitor's name fails.
    for (const MonitorLayout& monitor : layout.monitors)
        if (found == nullptr && SameName(monitor.device_name, name)) found = &monitor;
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The lock is taken only after SeenLayout, so the host call is made outside it.
    std::lock_guard held(contexts().mutex);
    const std::uintptr_t value = contexts().next;
    contexts().next += 4;
    contexts().by_value.emplace(value, *found);
    return reinterpret_cast<HDC>(value);
}

}  // namespace

// Each call reads one snapshot of the layout. Two calls (width, then height) can see different
// layouts if it changes between them.
int GetSystemMetrics(int index) {
    const DisplayLayout layout = SeenLayout();
    const MonitorLayout& primary = Primary(layout);
    const bool monitors = HasMonitors(Process::Current().flavour());
    const RECT virtual_screen = VirtualScreen(layout);
    switch (index) {
        case SM_CXSCREEN:
            return Width(primary.desktop);
        case SM_CYSCREEN:
            return Height(primary.desktop);
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CYCAPTION:
            return 19;
        case SM_CYSMCAPTION:
            return 16;
        case SM_CXDOUBLECLK:
            return static_cast<int>(layout.double_click_width);
        case SM_CYDOUBLECLK:
            return static_cast<int>(layout.double_click_height);
        case SM_XVIRTUALSCREEN:
            // On 95 and NT 4 the layout already holds only the primary, yet these virtual-screen
            // metrics answer 0 there rather than the primary's box.
            return monitors ? virtual_screen.left : 0;
        case SM_YVIRTUALSCREEN:
            return monitors ? virtual_screen.top : 0;
        case SM_CXVIRTUALSCREEN:
            return monitors ? Width(virtual_screen) : 0;
        case SM_CYVIRTUALSCREEN:
            return monitors ? Height(virtual_screen) : 0;
        case SM_CMONITORS:
            return monitors ? static_cast<int>(layout.monitors.size()) : 0;
        case SM_SAMEDISPLAYFORMAT: {
            if (!monitors) return 0;
            // Only bits per pixel is compared, so one monitor gives 1, and monitors that differ
            // only in refresh rate still count as the same format.
            const bool same = std::all_of(
                layout.monitors.begin(), layout.monitors.end(),
                [&](const MonitorLayout& m) { return m.bits_per_pixel == primary.bits_per_pixel; });
            return same ? 1 : 0;
        }
        default:
            return 0;
    }
}

UINT GetDoubleClickTime() {
    // The value comes from the layout record, so the host or a layout set on the process decides
    // it.
    return SeenLayout().double_click_ms;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    // The point's pixel; at the far end of the coordinates it is empty, so it meets no monitor.
    constexpr LONG kLast = std::numeric_limits<LONG>::max();
    const RECT pixel{point.x, point.y, point.x == kLast ? kLast : point.x + 1,
                     point.y == kLast ? kLast : point.y + 1};
    return MonitorFromRect(&pixel, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    const DisplayLayout layout = SeenLayout();
    std::optional<std::size_t> best;
    // Only a strictly larger area replaces the choice, so ties go to the lower index. For a
    // rectangle spanning x 900 to 1100 over monitors at 0..1024 and 1024..2048, the overlaps are
    // 124 and 76 columns, so the first monitor wins.
    std::int64_t best_area = 0;
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const std::optional<RECT> both = Intersection(*rect, layout.monitors[i].desktop);
        if (!both) continue;
        const std::int64_t area = static_cast<std::int64_t>(Width(*both)) * Height(*both);
        if (area > best_area) best = i, best_area = area;
    }
    // Only when no monitor shares a pixel do the flags decide.
    return best ? MonitorHandle(*best) : ByFlags(layout, *rect, flags);
}

namespace {
// Atomic, so the window layer can set it on any thread while others read it. The default store and
// load are sequentially consistent.
std::atomic<WindowRectLookup> window_rect_lookup{nullptr};
}  // namespace

void SetWindowRectLookup(WindowRectLookup lookup) {
    window_rect_lookup.store(lookup);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    if (window != nullptr) {
        RECT rect{};
        const WindowRectLookup lookup = window_rect_lookup.load();
        // A handle the lookup refuses is invalid whatever the flags are. Until a lookup is set,
        // every non-null window fails here.
        if (lookup != nullptr && lookup(window, &rect)) return MonitorFromRect(&rect, flags);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const DisplayLayout layout = SeenLayout();
    // For a null window, MONITOR_DEFAULTTONULL gives null and every other flag value, including
    // unknown ones, gives the primary.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryHandle(layout);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    // cbSize must be exactly 40 or 72; no other size is accepted.
    if (info == nullptr ||
        (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA)))
        return Fail(ERROR_INVALID_PARAMETER);
    const DisplayLayout layout = SeenLayout();
    const std::optional<std::size_t> index = MonitorIndex(layout, monitor);
    if (!index) return Fail(ERROR_INVALID_MONITOR_HANDLE);
    const MonitorLayout& found = layout.monitors[*index];
    info->rcMonitor = found.desktop;
    info->rcWork = found.work_area;
    info->dwFlags = found.primary ? MONITORINFOF_PRIMARY : 0;
    // Only the 72-byte form has room for the name. It is cut to 31 characters plus a NUL.
    if (info->cbSize == sizeof(MONITORINFOEXA))
        CopyName(found.device_name, reinterpret_cast<MONITORINFOEXA*>(info)->szDevice,
                 CCHDEVICENAME);
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC callback, LPARAM data) {
    // Only a null dc is accepted. A null clip means every monitor is passed whole.
    if (dc != nullptr || callback == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const DisplayLayout layout = SeenLayout();
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        RECT rect = layout.monitors[i].desktop;
        if (clip != nullptr) {
            const std::optional<RECT> both = Intersection(rect, *clip);
            // Monitors that only touch the clip, or lie outside it, are skipped without a
            // callback.
            if (!both) continue;
            rect = *both;
        }
        // The callback gets a pointer to a local copy, so changing it changes nothing else. The
        // first FALSE stops the loop and becomes the result.
        if (!callback(MonitorHandle(i), nullptr, &rect, data)) return FALSE;
    }
    return TRUE;
}

BOOL EnumDisplayDevicesA(const char* device, DWORD device_number, DISPLAY_DEVICEA* display_device,
                         DWORD /*flags*/) {
    // A cb below 168 is refused, and the flags are ignored.
    if (display_device == nullptr || display_device->cb < kDisplayDeviceShortSize) return FALSE;
    if (device != nullptr) return FALSE;
    const DisplayLayout layout = SeenLayout();
    // device_number indexes the seen layout, so on 95 and NT 4 only number 0 succeeds.
    if (device_number >= layout.monitors.size()) return FALSE;
    const MonitorLayout& monitor = layout.monitors[device_number];
    CopyName(monitor.device_name, display_device->DeviceName, sizeof display_device->DeviceName);
    CopyName("Simulated display adapter", display_device->DeviceString,
             sizeof display_device->DeviceString);
    display_device->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    // Every listed adapter is attached to the desktop; only the primary's record adds
    // DISPLAY_DEVICE_PRIMARY_DEVICE.
    if (monitor.primary) display_device->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    // DeviceID and DeviceKey are written only when cb says the caller's record holds them. A
    // 168-byte record ends at StateFlags.
    if (display_device->cb >= sizeof(DISPLAY_DEVICEA)) {
        CopyName("QVX\\DISPLAY", display_device->DeviceID, sizeof display_device->DeviceID);
        CopyName("", display_device->DeviceKey, sizeof display_device->DeviceKey);
    }
    return TRUE;
}

HDC CreateICA(const char* driver, const char* device, const char* /*output*/,
              const void* /*init_data*/) {
    return OpenContext(driver, device);
}

HDC CreateDCA(const char* driver, const char* device, const char* /*output*/,
              const void* /*init_data*/) {
    return OpenContext(driver, device);
}

BOOL DeleteDC(HDC dc) {
    {
        std::lock_guard held(contexts().mutex);
        // Information contexts are checked first. The lock is released before the drawing layer's
        // hook runs, so the hook runs without it.
        if (contexts().by_value.erase(reinterpret_cast<std::uintptr_t>(dc)) == 1) return TRUE;
    }
    const DrawingContextHooks* hooks = DrawingHooks();
    // A handle that is no information context, with no hooks set, gives FALSE.
    return hooks != nullptr ? hooks->delete_context(dc) : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    {
        std::lock_guard held(contexts().mutex);
        const auto found = contexts().by_value.find(reinterpret_cast<std::uintptr_t>(dc));
        if (found != contexts().by_value.end()) {
            // For the drawing layer's contexts, the answers below come from the primary as it is
            // now, not from a copy made at creation.
            if (const std::optional<int> fixed = FixedCaps(index)) return *fixed;
            return MonitorCaps(found->second, index);
        }
    }
    const DrawingContextHooks* hooks = DrawingHooks();
    if (hooks == nullptr || !hooks->is_context(dc)) return 0;
    if (const std::optional<int> fixed = FixedCaps(index)) return *fixed;
    return MonitorCaps(Primary(SeenLayout()), index);
}

void SetDrawingContextHooks(DrawingContextHooks hooks) {
    static std::once_flag once;
    // call_once keeps the first hooks; later calls change nothing.
    std::call_once(once, [&] {
        drawing_hooks = hooks;
        drawing_hooks_set.store(true, std::memory_order_release);
    });
}

HDC NewDeviceContextHandle() {
    std::lock_guard held(contexts().mutex);
    const std::uintptr_t value = contexts().next;
    contexts().next += 4;
    // The value gets no entry in by_value. DeleteDC and GetDeviceCaps on it therefore go to the
    // drawing layer's hooks.
    return reinterpret_cast<HDC>(value);
}

LayoutError SetProcessDisplayLayout(Process& process, DisplayLayout layout) {
    const LayoutError error = CheckDisplayLayout(layout);
    // A layout that fails the check is not stored, and the process keeps the layout it had.
    if (error == LayoutError::kNone)
        process.SetDisplayLayout(std::make_shared<const DisplayLayout>(std::move(layout)));
    return error;
}

std::shared_ptr<const DisplayLayout> ProcessDisplayLayout(Process& process) {
    // Null when none was set; the display calls then read the host's layout.
    return process.display_layout();
}

void RegisterDisplayProcs() {
    // The module table limits the monitor functions to the flavours that have them.
    const struct {
        const char* name;
        FARPROC proc;
    } kProcs[] = {
        {"GetSystemMetrics", reinterpret_cast<FARPROC>(&GetSystemMetrics)},
        {"GetDoubleClickTime", reinterpret_cast<FARPROC>(&GetDoubleClickTime)},
        {"MonitorFromWindow", reinterpret_cast<FARPROC>(&MonitorFromWindow)},
        {"MonitorFromRect", reinterpret_cast<FARPROC>(&MonitorFromRect)},
        {"MonitorFromPoint", reinterpret_cast<FARPROC>(&MonitorFromPoint)},
        {"EnumDisplayMonitors", reinterpret_cast<FARPROC>(&EnumDisplayMonitors)},
        {"GetMonitorInfoA", reinterpret_cast<FARPROC>(&GetMonitorInfoA)},
        {"EnumDisplayDevicesA", reinterpret_cast<FARPROC>(&EnumDisplayDevicesA)},
    };
    // Every function is offered under user32.dll. Which ones GetProcAddress finds for a flavour is
    // left to the module table.
    for (const auto& proc : kProcs)
        RegisterSystemProc("user32.dll", proc.name, proc.proc);
}

}  // namespace win
