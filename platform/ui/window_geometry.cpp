// Positions and sizes, the z-order with its top-most band, showing, maximising and minimising,
// the foreground window, and which window lies under a point.
#include <algorithm>

#include "platform/ui/message_api.h"
#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"

namespace win {
namespace {

using ui::Window;
using ui::WindowDirectory;

// Where a minimised window goes, and its size there, as on the platform.
constexpr RECT kMinimizedRect{-32000, -32000, -32000 + 160, -32000 + 24};

// Returns the screen position of the parent's client top-left, or (0,0) with no parent, so
// positions passed in are relative to the parent's client area. The mutex must be held, because
// FindLocked is used.
POINT ParentOrigin(const Window& window) {
    if (auto parent = WindowDirectory::Get().FindLocked(window.parent))
        return POINT{parent->client.left, parent->client.top};
    return POINT{0, 0};
}

// A window and its owned windows, owned ones of those too, into the top-most band or out of it.
void SetTopmostLocked(HWND handle, bool topmost) {
    WindowDirectory& directory = WindowDirectory::Get();
    std::vector<HWND> windows{handle};
    // An index loop is used because push_back grows the list during the walk. Each window's owned
    // windows are appended, making this a breadth-first walk down the owner chain; each step scans
    // all windows.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto window = directory.FindLocked(windows[i]);
        if (window == nullptr) continue;
        if (topmost)
            window->ex_style |= WS_EX_TOPMOST;
        else
            window->ex_style &= ~WS_EX_TOPMOST;
        for (const auto& other : directory.AllLocked())
            if (other->owner == windows[i]) windows.push_back(other->handle);
    }
}

void ReorderLocked(const std::shared_ptr<Window>& window, HWND after) {
    WindowDirectory& directory = WindowDirectory::Get();
    const HWND handle = window->handle;
    // A child window is reordered among its parent's children, with the front as the top.
    // HWND_TOPMOST and HWND_NOTOPMOST only mean "top" here and leave the style alone.
    if (!ui::IsTopLevel(*window)) {
        auto parent = directory.FindLocked(window->parent);
        if (parent == nullptr) return;
        auto& siblings = parent->children;
        std::erase(siblings, handle);
        if (after == HWND_BOTTOM) {
            siblings.push_back(handle);
        } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
            siblings.insert(siblings.begin(), handle);
        } else {
            const auto at = std::find(siblings.begin(), siblings.end(), after);
            // An unknown after handle puts the window on top. For example, siblings [A,B,C] with C
            // placed after A become [A,C,B].
            siblings.insert(at == siblings.end() ? siblings.begin() : at + 1, handle);
        }
        return;
    }
    auto& order = directory.z_order();
    std::erase(order, handle);
    if (after == HWND_TOPMOST) {
        // HWND_TOPMOST and HWND_BOTTOM change the topmost flag of the window and its owned windows
        // before it is placed in the z-order.
        SetTopmostLocked(handle, true);
        order.insert(order.begin(), handle);
    } else if (after == HWND_NOTOPMOST || after == HWND_TOP) {
        if (after == HWND_NOTOPMOST) SetTopmostLocked(handle, false);
        order.insert(order.begin(), handle);  // the arrangement puts it below the band
    } else if (after == HWND_BOTTOM) {
        SetTopmostLocked(handle, false);
        order.push_back(handle);
    } else {
        const auto at = std::find(order.begin(), order.end(), after);
        if (at == order.end()) {
            order.insert(order.begin(), handle);
        } else {
            const auto other = directory.FindLocked(after);
            // A window inserted after another takes that window's topmost status, so it stays in
            // the same band.
            SetTopmostLocked(handle, other != nullptr && (other->ex_style & WS_EX_TOPMOST) != 0);
            order.insert(at + 1, handle);
        }
    }
    ui::ArrangeZOrderLocked();
}

// The window and its descendants follow a move of its client area.
void OffsetTreeLocked(const std::shared_ptr<Window>& window, LONG dx, LONG dy) {
    // Moves descendants only; the caller has already set the window's own rectangles. dx and dy
    // are the client's shift, so if the client's left goes from 100 to 150, every descendant moves
    // 50 right.
    WindowDirectory& directory = WindowDirectory::Get();
    std::vector<std::shared_ptr<Window>> tree;
    for (HWND child : window->children)
        if (auto found = directory.FindLocked(child)) tree.push_back(found);
    for (std::size_t i = 0; i < tree.size(); ++i) {
        tree[i]->rect = ui::Offset(tree[i]->rect, dx, dy);
        tree[i]->client = ui::Offset(tree[i]->client, dx, dy);
        for (HWND child : tree[i]->children)
            if (auto found = directory.FindLocked(child)) tree.push_back(found);
    }
}

// Records what ApplyLocked changed, so SetWindowPos can decide on messages and repaints after the
// mutex is released.
struct Applied {
    bool moved = false;
    bool sized = false;
    bool shown = false;
    bool hidden = false;
    RECT old_rect{};  // screen pixels
};

Applied ApplyLocked(const std::shared_ptr<Window>& window, WINDOWPOS& pos) {
    WindowDirectory& directory = WindowDirectory::Get();
    Applied applied;
    applied.old_rect = window->rect;
    const POINT origin = ParentOrigin(*window);
    RECT rect = window->rect;
    if ((pos.flags & SWP_NOMOVE) == 0)
        rect = ui::Offset(rect, origin.x + pos.x - rect.left, origin.y + pos.y - rect.top);
    if ((pos.flags & SWP_NOSIZE) == 0) {
        // Negative sizes clamp to 0.
        rect.right = rect.left + std::max(pos.cx, 0);
        rect.bottom = rect.top + std::max(pos.cy, 0);
    }
    applied.moved = rect.left != window->rect.left || rect.top != window->rect.top;
    applied.sized =
        ui::Width(rect) != ui::Width(window->rect) || ui::Height(rect) != ui::Height(window->rect);
    const RECT old_client = window->client;
    window->rect = rect;
    // The client area is recomputed from the new rectangle and the styles, and its shift drives
    // the descendants' offset.
    window->client = ui::ClientFromWindowRect(rect, window->style, window->ex_style);
    OffsetTreeLocked(window, window->client.left - old_client.left,
                     window->client.top - old_client.top);
    if ((pos.flags & SWP_NOZORDER) == 0) ReorderLocked(window, pos.hwndInsertAfter);
    if ((pos.flags & SWP_SHOWWINDOW) != 0 && !window->visible) {
        window->visible = true;
        applied.shown = true;
    }
    if ((pos.flags & SWP_HIDEWINDOW) != 0 && window->visible) {
        window->visible = false;
        applied.hidden = true;
        auto& input = directory.input();
        // Hiding the foreground window leaves no foreground window.
        if (input.foreground == window->handle) input.foreground = nullptr;
    }
    // Activation makes the window foreground only if it is top-level and visible after this
    // change.
    if ((pos.flags & SWP_NOACTIVATE) == 0 && ui::IsTopLevel(*window) && window->visible)
        directory.input().foreground = window->handle;
    // What the window's procedure hears: where it is now, and what did not change.
    pos.x = rect.left - origin.x;
    pos.y = rect.top - origin.y;
    pos.cx = ui::Width(rect);
    pos.cy = ui::Height(rect);
    // The final values are written back, and unchanged position or size adds SWP_NOMOVE or
    // SWP_NOSIZE, so WM_WINDOWPOSCHANGED reports only real changes.
    if (!applied.moved) pos.flags |= SWP_NOMOVE;
    if (!applied.sized) pos.flags |= SWP_NOSIZE;
    return applied;
}

// The part of the parent that a child window uncovered or now covers is painted again.
void RepaintUnderChild(const std::shared_ptr<Window>& window, const RECT& old_rect) {
    std::shared_ptr<Window> parent;
    RECT area;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        parent = WindowDirectory::Get().FindLocked(window->parent);
        if (parent == nullptr) return;
        // The union of the old and new screen rectangles is converted to the parent's client
        // coordinates, and the parent is invalidated after the lock is released.
        area = ui::Offset(ui::Union(old_rect, window->rect), -parent->client.left,
                          -parent->client.top);
    }
    ui::InvalidateWindow(parent, &area, true);
}

bool WorkArea(const RECT& rect, RECT* work) {
    MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
    // Uses the work area of the monitor nearest the rectangle; returns false if the monitor info
    // cannot be read.
    if (!GetMonitorInfoA(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return false;
    *work = info.rcWork;
    return true;
}

}  // namespace

BOOL GetWindowRect(HWND handle, RECT* rect) {
    if (rect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // A window of this process is read from the local table. Otherwise a non-null handle is looked
    // up with the broker, which knows other processes' windows.
    if (const auto window = WindowDirectory::Get().Find(handle)) {
        std::lock_guard held(WindowDirectory::Get().mutex());
        *rect = window->rect;
        return TRUE;
    }
    if (auto* remote = WindowDirectory::Get().remote(); remote != nullptr && handle != nullptr)
        if (const auto entry = remote->Find(handle)) {
            *rect = entry->rect;
            return TRUE;
        }
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
}

BOOL GetClientRect(HWND handle, RECT* rect) {
    if (rect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    *rect = RECT{0, 0, ui::Width(window->client), ui::Height(window->client)};
    return TRUE;
}

BOOL ClientToScreen(HWND handle, POINT* point) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr || point == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    // client holds the client area's screen position, so its top-left is the offset to add.
    point->x += window->client.left;
    point->y += window->client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND handle, POINT* point) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr || point == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    point->x -= window->client.left;
    point->y -= window->client.top;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT from_origin{0, 0}, to_origin{0, 0};
    for (auto [handle, origin] : {std::pair{from, &from_origin}, std::pair{to, &to_origin}}) {
        // A null or desktop handle stands for screen coordinates, with origin (0,0).
        if (handle == nullptr || handle == GetDesktopWindow()) continue;
        const auto window = ui::WindowForCall(handle);
        if (window == nullptr) return 0;
        std::lock_guard held(WindowDirectory::Get().mutex());
        *origin = POINT{window->client.left, window->client.top};
    }
    const LONG dx = from_origin.x - to_origin.x;
    const LONG dy = from_origin.y - to_origin.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(ERROR_SUCCESS);
    // The delta is packed as low word dx and high word dy. For example, from a client at (100,50)
    // to one at (30,20), each point moves by (70,30) and the result is MAKELPARAM(70,30). Clearing
    // the last error makes a zero delta distinct from failure.
    return static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
    // Never changes the z-order or activates; repaint FALSE adds SWP_NOREDRAW.
    return SetWindowPos(handle, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND handle, HWND insert_after, int x, int y, int width, int height, UINT flags) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    WINDOWPOS pos{handle, insert_after, x, y, width, height, flags};
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        const POINT origin = ParentOrigin(*window);
        // Unchanged fields are filled with current values so WM_WINDOWPOSCHANGING sees a complete
        // position. It is sent unlocked, and the procedure may edit pos.
        if ((flags & SWP_NOMOVE) != 0)
            pos.x = window->rect.left - origin.x, pos.y = window->rect.top - origin.y;
        if ((flags & SWP_NOSIZE) != 0)
            pos.cx = ui::Width(window->rect), pos.cy = ui::Height(window->rect);
    }
    SendMessageA(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    Applied applied;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // The procedure may have destroyed the window while the lock was free.
        if (WindowDirectory::Get().FindLocked(handle) == nullptr) return FALSE;
        applied = ApplyLocked(window, pos);
    }
    const bool top_level = ui::IsTopLevel(*window);
    // Only a top-level window's image is resized when its size changes.
    if (applied.sized && top_level) ui::ResizeImage(*window);
    // A top-level window that is activated takes the focus, unless it holds it already.
    if ((flags & SWP_NOACTIVATE) == 0 && top_level && ui::OnCallingThread(*window) &&
        IsWindowVisible(handle)) {
        // Focus moves only if neither the window nor one of its child windows already holds it.
        const HWND focus = GetFocus();
        if (focus != handle && !IsChild(handle, focus)) SetFocus(handle);
    }
    // Sent with the values ApplyLocked wrote back, after the focus change.
    SendMessageA(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (applied.shown) ui::EnsureSurface(window);
    if ((applied.shown || applied.sized) && (flags & SWP_NOREDRAW) == 0)
        ui::InvalidateWindow(window, nullptr, true);
    // A child window's change also repaints the parent area it left or now covers.
    if (!top_level && (applied.moved || applied.sized || applied.shown || applied.hidden))
        RepaintUnderChild(window, applied.old_rect);
    ui::WindowChanged(handle);
    return TRUE;
}

BOOL ShowWindow(HWND handle, int command) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    bool was_visible = false, was_maximized = false, was_minimized = false;
    RECT rect{}, normal{}, area{};
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        was_visible = window->visible;
        was_maximized = window->maximized;
        was_minimized = window->minimized;
        const POINT origin = ParentOrigin(*window);
        // The rectangle is kept relative to the parent's client area, so it can be replayed
        // through SetWindowPos when restoring.
        rect = ui::Offset(window->rect, -origin.x, -origin.y);
        normal = window->normal_rect;
        if (auto parent = WindowDirectory::Get().FindLocked(window->parent))
            area = RECT{0, 0, ui::Width(parent->client), ui::Height(parent->client)};
    }
    const bool normal_now = !was_maximized && !was_minimized;
    auto set_state = [&](bool maximized, bool minimized) {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // normal_rect is saved only when leaving the normal state, so minimising a maximised
        // window keeps the rectangle from before it was maximised.
        if (normal_now && (maximized || minimized)) window->normal_rect = rect;
        window->maximized = maximized;
        window->minimized = minimized;
        window->style = (window->style & ~(WS_MAXIMIZE | WS_MINIMIZE)) |
                        (maximized ? WS_MAXIMIZE : 0) | (minimized ? WS_MINIMIZE : 0);
    };
    auto announce = [&](bool show) {
        // WM_SHOWWINDOW is sent only when visibility actually changes.
        if (show != was_visible) SendMessageA(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    };
    switch (command) {
        case SW_HIDE:
            // Hiding an already hidden window returns FALSE and sends nothing.
            if (!was_visible) return FALSE;
            announce(false);
            SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        case SW_SHOWMAXIMIZED: {
            // A top-level window fills its monitor's work area; a child window its parent's
            // client area.
            if (ui::IsTopLevel(*window) && !WorkArea(window->rect, &area)) return FALSE;
            set_state(true, false);
            announce(true);
            SetWindowPos(handle, HWND_TOP, area.left, area.top, ui::Width(area), ui::Height(area),
                         SWP_SHOWWINDOW | SWP_FRAMECHANGED);
            break;
        }
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            set_state(false, true);
            announce(true);
            // A minimised window moves to the fixed 160 by 24 rectangle at -32000.
            SetWindowPos(handle, nullptr, kMinimizedRect.left, kMinimizedRect.top,
                         ui::Width(kMinimizedRect), ui::Height(kMinimizedRect),
                         SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            // Restoring applies only to a maximised or minimised window; a normal one falls
            // through to a plain show.
            if (!normal_now) {
                set_state(false, false);
                announce(true);
                SetWindowPos(handle, HWND_TOP, normal.left, normal.top, ui::Width(normal),
                             ui::Height(normal), SWP_SHOWWINDOW | SWP_FRAMECHANGED);
                break;
            }
            [[fallthrough]];
        case SW_SHOW:
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE: {
            const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
            announce(true);
            // Non-activating shows also keep the z-order.
            const UINT quiet = activate ? 0 : SWP_NOACTIVATE | SWP_NOZORDER;
            SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0,
                         SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | quiet);
            break;
        }
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    // Reports whether the window was visible before the call.
    return was_visible ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND handle) {
    // Without SWP_NOACTIVATE this also activates and focuses the window.
    return SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL SetForegroundWindow(HWND handle) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    HWND top = nullptr;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // The top-level ancestor is raised and made foreground, not the window passed in.
        const auto found = ui::TopLevelLocked(window);
        if (found == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);  // went meanwhile
        top = found->handle;
    }
    if (!SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    // Set explicitly, because ApplyLocked makes only a visible window foreground.
    WindowDirectory::Get().input().foreground = top;
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard held(WindowDirectory::Get().mutex());
    return WindowDirectory::Get().input().foreground;
}

HWND GetActiveWindow() {
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    const auto window = directory.FindLocked(directory.input().foreground);
    // The foreground window counts as active only for the thread it belongs to.
    return window != nullptr && ui::OnCallingThread(*window) ? window->handle : nullptr;
}

HWND GetTopWindow(HWND handle) {
    WindowDirectory& directory = WindowDirectory::Get();
    if (handle == nullptr || handle == GetDesktopWindow()) {
        std::lock_guard held(directory.mutex());
        // A null or desktop handle gives the top of this process's z-order; any other handle gives
        // its first child window.
        return directory.z_order().empty() ? nullptr : directory.z_order().front();
    }
    return GetWindow(handle, GW_CHILD);
}

namespace ui {

// The deepest visible and enabled window under a screen point below `window` (itself when no
// child window is); mutex() held.
std::shared_ptr<Window> DeepestChildLocked(std::shared_ptr<Window> window, POINT point) {
    WindowDirectory& directory = WindowDirectory::Get();
    for (bool deeper = true; deeper;) {
        deeper = false;
        // Takes the first child, in top-first order, that is visible and holds the point, then
        // searches inside it. A disabled child stops the descent and returns its parent, not the
        // disabled window.
        for (HWND handle : window->children) {
            auto child = directory.FindLocked(handle);
            if (child == nullptr || !child->visible || !Contains(child->rect, point)) continue;
            if (!child->enabled) return window;
            window = child;
            deeper = true;
            break;
        }
    }
    return window;
}

// The visible top-level window under a screen point, top of the z-order first; mutex() held.
std::shared_ptr<Window> TopLevelAtLocked(POINT point) {
    WindowDirectory& directory = WindowDirectory::Get();
    // Only this process's windows are searched; minimised and hidden ones are skipped.
    for (HWND handle : directory.z_order()) {
        auto window = directory.FindLocked(handle);
        if (window != nullptr && window->visible && !window->minimized &&
            Contains(window->rect, point))
            return window;
    }
    return nullptr;
}

}  // namespace ui

HWND WindowFromPoint(POINT point) {
    std::lock_guard held(WindowDirectory::Get().mutex());
    auto window = ui::TopLevelAtLocked(point);
    // First finds the top-level window, then descends into its child windows.
    return window != nullptr ? ui::DeepestChildLocked(window, point)->handle : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    return ChildWindowFromPointEx(parent, point, CWP_ALL);
}

HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    const auto window = ui::WindowForCall(parent);
    if (window == nullptr) return nullptr;
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    // The point is in the parent's client coordinates and is converted to screen coordinates. A
    // point outside the parent's window rectangle gives null.
    const POINT screen{point.x + window->client.left, point.y + window->client.top};
    if (!ui::Contains(window->rect, screen)) return nullptr;
    // Only direct children are tested, top first. If none holds the point, the parent itself is
    // returned, and CWP_ALL keeps hidden and disabled children as candidates.
    for (HWND handle : window->children) {
        auto child = directory.FindLocked(handle);
        if (child == nullptr || !ui::Contains(child->rect, screen)) continue;
        if ((flags & CWP_SKIPINVISIBLE) != 0 && !child->visible) continue;
        if ((flags & CWP_SKIPDISABLED) != 0 && !child->enabled) continue;
        return handle;
    }
    return parent;
}

}  // namespace win
