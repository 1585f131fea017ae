// Windows: creation with the platform's messages, destruction of a window with its owned and
// child windows, the window's words, its procedure, its text, its relations.
#include <algorithm>
#include <cstring>

#include "platform/ui/cursor.h"
#include "platform/ui/host_remote_windows.h"
#include "platform/ui/message_api.h"
#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/thread.h"

namespace win {

// The drawing layer's fill, when it is linked in: DefWindowProc erases with it.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) __attribute__((weak));

namespace {

using ui::Window;
using ui::WindowDirectory;

// rect is in screen pixels. x, y, width and height are the resolved values relative to the
// parent's client origin (or the screen), and go into CREATESTRUCT and normal_rect.
struct Placement {
    RECT rect;  // screen pixels
    int x, y, width, height;
};

// Where a new window goes: a child window relative to its parent's client area, a top-level one
// on the screen; CW_USEDEFAULT puts an overlapped window at the primary work area's corner with
// three quarters of its size, and means 0 for others.
Placement Place(bool overlapped, int x, int y, int width, int height, POINT base) {
    // Only x decides whether the position is a default one; y is overwritten in that case, and a
    // CW_USEDEFAULT y with a given x is taken as a number.
    if (x == CW_USEDEFAULT) {
        if (overlapped) {
            MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
            GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
            x = info.rcWork.left;
            y = info.rcWork.top;
        } else {
            x = y = 0;
        }
    }
    // Only width decides whether the size is a default one. For example, a 1920x1040 work area
    // gives 1440x780.
    if (width == CW_USEDEFAULT) {
        if (overlapped) {
            MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
            GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
            width = ui::Width(info.rcWork) * 3 / 4;
            height = ui::Height(info.rcWork) * 3 / 4;
        } else {
            width = height = 0;
        }
    }
    // Negative sizes become 0, so the rect is never inverted.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // For example, a child at (10,20) sized 100x50 in a parent whose client starts at (200,300)
    // gets the screen rect {210,320,310,370}.
    return Placement{RECT{base.x + x, base.y + y, base.x + x + width, base.y + y + height}, x, y,
                     width, height};
}

// The frame insets depend on the style. The clamps give a window smaller than its frame an empty
// client, not an inverted one.
RECT ClientOf(const RECT& rect, DWORD style, DWORD ex_style) {
    const RECT insets = ui::FrameInsets(style, ex_style);
    RECT client{rect.left + insets.left, rect.top + insets.top, rect.right - insets.right,
                rect.bottom - insets.bottom};
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

// Puts a new window into its parent's children (at the bottom) or the top of the z-order.
void Link(const std::shared_ptr<Window>& window, const std::shared_ptr<Window>& parent) {
    WindowDirectory& directory = WindowDirectory::Get();
    directory.Add(window);
    std::lock_guard held(directory.mutex());
    // Only a child is linked under its parent; CreateWindowExA passes nullptr for owned windows,
    // so they go into the z-order like any top-level window.
    if (parent != nullptr && !ui::IsTopLevel(*window)) {
        // A new child goes last, while GW_CHILD answers the front of the list.
        parent->children.push_back(window->handle);
        return;
    }
    // The front of z_order is the top. ArrangeZOrderLocked runs while the directory's mutex is
    // still held.
    directory.z_order().insert(directory.z_order().begin(), window->handle);
    ui::ArrangeZOrderLocked();
}

// The window is gone: out of the directory and its parent, its queue forgets it, the broker and
// its surface let it go.
void Unlink(const std::shared_ptr<Window>& window) {
    WindowDirectory& directory = WindowDirectory::Get();
    {
        std::lock_guard held(directory.mutex());
        // Once the window is no longer kCreating, CreateWindowExA's check after WM_CREATE returns
        // nullptr for a window that was destroyed during its creation.
        window->life = Window::Life::kDestroyed;
        if (auto parent = directory.FindLocked(window->parent))
            std::erase(parent->children, window->handle);
        // Foreground, focus, capture and the click window stop naming the handle, so none of them
        // outlives the window.
        auto& input = directory.input();
        for (HWND* held_window :
             {&input.foreground, &input.focus, &input.capture, &input.click_window})
            if (*held_window == window->handle) *held_window = nullptr;
    }
    // These steps run with the directory's mutex released.
    if (window->queue != nullptr) window->queue->ForgetWindow(window->handle);
    directory.Remove(window->handle);
    if (auto* remote = directory.remote(); remote != nullptr && ui::IsTopLevel(*window))
        remote->Withdraw(window->handle);
    // The surface is moved out under image_lock and destroyed after both locks are gone.
    std::unique_ptr<ui::WindowSurface> surface;
    {
        std::lock_guard image_held(window->image_lock);
        surface = std::move(window->surface);
    }
    surface.reset();  // with no lock held: it may wait for the thread that shows it
}

// WM_SIZE and WM_MOVE as a window's position says now.
void SendSizeMove(const std::shared_ptr<Window>& window, bool size, bool move) {
    // parent_client stays all zero for a window without a parent, so its WM_MOVE reports screen
    // coordinates.
    RECT client, parent_client{};
    WPARAM kind = SIZE_RESTORED;
    {
        WindowDirectory& directory = WindowDirectory::Get();
        std::lock_guard held(directory.mutex());
        client = window->client;
        if (auto parent = directory.FindLocked(window->parent)) parent_client = parent->client;
        if (window->maximized) kind = SIZE_MAXIMIZED;
        // Minimized is checked after maximized, so it wins when both are set.
        if (window->minimized) kind = SIZE_MINIMIZED;
    }
    // For a 640x480 client the lParam holds 640 low and 480 high; a minimized window reports 0.
    // Sizes above 65535 are cut to 16 bits.
    if (size)
        SendMessageA(window->handle, WM_SIZE, kind,
                     kind == SIZE_MINIMIZED ? 0
                                            : MAKELPARAM(static_cast<WORD>(ui::Width(client)),
                                                         static_cast<WORD>(ui::Height(client))));
    // Negative offsets are packed as 16-bit two's complement. For example, -5 becomes 0xFFFB,
    // which GET_X_LPARAM reads back as -5.
    if (move)
        SendMessageA(window->handle, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(client.left - parent_client.left),
                                static_cast<WORD>(client.top - parent_client.top)));
}

// The windows of a thread go when it ends, as on the platform (no message reaches them: the
// thread runs no more).
void ForgetWindowsAtThreadEnd() {
    // By thread id: an OS thread may run several threads of the machine, one after another.
    thread_local DWORD registered_for = 0;
    const DWORD thread_id = GetCurrentThreadId();
    // registered_for is per OS thread and compared by id. As a result, each machine thread that
    // creates windows registers exactly one handler, however many windows it makes.
    if (registered_for == thread_id) return;
    registered_for = thread_id;
    AtThreadEnd([thread_id] {
        // The id is captured by value, so the handler removes only windows created on that thread,
        // even after the OS thread runs another one.
        ui::RemoveWindowsSilently(
            [thread_id](const Window& window) { return window.thread_id == thread_id; });
    });
}

}  // namespace

namespace ui {
// For the geometry calls: the window's size and position messages (WM_SIZE, WM_MOVE).
void SendSizeAndMove(const std::shared_ptr<Window>& window, bool size, bool move) {
    SendSizeMove(window, size, move);
}
RECT ClientFromWindowRect(const RECT& rect, DWORD style, DWORD ex_style) {
    return ClientOf(rect, style, ex_style);
}
}  // namespace ui

// Order of steps: find the class, check the parent, build and place the window, link it, send
// WM_NCCREATE and then WM_CREATE, mark it alive, show it, and finally send WM_SIZE and WM_MOVE.
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param) {
    Process& process = Process::Current();
    // Only classes registered in the calling process are found.
    const auto window_class = ui::ProcessWindows::Of(process).FindClass(class_name);
    if (window_class == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    std::shared_ptr<Window> parent_window;
    if (parent != nullptr) {
        parent_window = ui::WindowForCall(parent);
        // When WindowForCall finds no parent window, creation fails without a class-specific
        // error.
        if (parent_window == nullptr) return nullptr;
    } else if (child) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // An overlapped window always has a caption.
    const bool overlapped = !child && (style & WS_POPUP) == 0;
    if (overlapped) style |= WS_CAPTION | WS_CLIPSIBLINGS;

    // A program's first window brings the host's broker, when it has a host, before any number.
    ui::ConnectHostWindows(process);
    WindowDirectory& directory = WindowDirectory::Get();
    auto window = std::make_shared<Window>();
    window->handle = directory.NewHandle();
    window->process = &process;
    window->process_id = process.id();
    window->thread_id = GetCurrentThreadId();
    // The window belongs to the creating thread's queue, and its messages are handled there.
    window->queue = ui::MessageQueue::ForCurrentThread();
    ForgetWindowsAtThreadEnd();
    window->window_class = window_class;
    window->proc = window_class->proc;
    // The stored style never keeps WS_VISIBLE: a new window starts hidden. GetWindowLongA adds the
    // bit back from visible, and the ShowWindow call below applies the caller's request.
    window->style = style & ~WS_VISIBLE;
    window->ex_style = ex_style;
    window->title = window_name != nullptr ? window_name : "";
    // The extra bytes are zero-filled and sized by the class's cbWndExtra; the indexed
    // GetWindowLongA and SetWindowLongA calls are checked against this size.
    window->extra.assign(static_cast<std::size_t>(window_class->window_extra), 0);
    window->enabled = (style & WS_DISABLED) == 0;
    POINT base{0, 0};
    {
        std::lock_guard held(directory.mutex());
        if (child) {
            window->parent = parent;
            // For a child, the menu argument is its id, which GWL_ID reads.
            window->id = reinterpret_cast<LPARAM>(menu);
            // The parent's client origin is read under the lock, so a child's screen rect is based
            // on its parent's current place.
            base = POINT{parent_window->client.left, parent_window->client.top};
        } else if (parent_window != nullptr) {
            // The owner is the given window's top-level window (none when it went meanwhile).
            if (const auto owner = ui::TopLevelLocked(parent_window)) {
                window->owner = owner->handle;
                // A window owned by a topmost window becomes topmost itself.
                if ((owner->ex_style & WS_EX_TOPMOST) != 0) window->ex_style |= WS_EX_TOPMOST;
            }
        }
    }
    const Placement placement = Place(overlapped, x, y, width, height, base);
    window->rect = placement.rect;
    // The client is computed from the stored style, with WS_VISIBLE already removed; normal_rect
    // keeps parent-relative coordinates.
    window->client = ClientOf(window->rect, window->style, window->ex_style);
    window->normal_rect = RECT{placement.x, placement.y, placement.x + placement.width,
                               placement.y + placement.height};
    // Only windows that are not children get ResizeImage here.
    if (!child) ui::ResizeImage(*window);
    Link(window, child ? parent_window : nullptr);

    const HWND handle = window->handle;
    // The fields follow the platform's order (cy, cx, y, x). style is the caller's style,
    // including WS_VISIBLE and the caption bits added above.
    CREATESTRUCTA create{param,       instance,         menu,
                         parent,      placement.height, placement.width,
                         placement.y, placement.x,      static_cast<LONG>(style),
                         window_name, class_name,       ex_style};
    const LPARAM create_param = reinterpret_cast<LPARAM>(&create);
    // A refused WM_NCCREATE gets only WM_NCDESTROY, with no WM_DESTROY, and the window is unlinked
    // directly.
    if (SendMessageA(handle, WM_NCCREATE, 0, create_param) == FALSE) {
        SendMessageA(handle, WM_NCDESTROY, 0, 0);
        Unlink(window);
        return nullptr;
    }
    // -1 from WM_CREATE goes through DestroyWindow, so the procedure sees WM_DESTROY and then
    // WM_NCDESTROY.
    if (SendMessageA(handle, WM_CREATE, 0, create_param) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    {
        std::lock_guard held(directory.mutex());
        // A procedure that destroyed the window during WM_NCCREATE or WM_CREATE has already moved
        // it past kCreating.
        if (window->life != Window::Life::kCreating) return nullptr;  // destroyed meanwhile
        window->life = Window::Life::kAlive;
    }
    // A window made visible hears of its size and place after it is shown, as on the platform.
    ui::WindowChanged(handle);
    if ((style & WS_VISIBLE) != 0) ShowWindow(handle, SW_SHOW);
    // Both checks are needed because procedures run during ShowWindow or WM_SIZE can destroy the
    // window.
    if (IsWindow(handle)) SendSizeMove(window, true, true);
    return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND handle) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    // Only the window's own thread may destroy it.
    if (!ui::OnCallingThread(*window)) return Fail(ERROR_ACCESS_DENIED);
    WindowDirectory& directory = WindowDirectory::Get();
    std::vector<HWND> owned;
    {
        std::lock_guard held(directory.mutex());
        // A nested call for a window already being destroyed, for example from its WM_DESTROY,
        // returns TRUE without sending the messages again.
        if (window->life == Window::Life::kDestroying) return TRUE;
        // Owned windows are collected under the lock but destroyed after it is released, since
        // DestroyWindow sends messages. Owned windows of other threads are skipped.
        for (const auto& other : directory.AllLocked())
            if (other->owner == handle && ui::OnCallingThread(*other))
                owned.push_back(other->handle);
    }
    for (HWND other : owned)
        DestroyWindow(other);
    // The window is hidden before any destruction message is sent.
    if (IsWindowVisible(handle))
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // The window and its descendants, parents before their children.
    std::vector<std::shared_ptr<Window>> tree{window};
    HWND captured = nullptr;
    {
        std::lock_guard held(directory.mutex());
        // Breadth-first walk: the vector grows while it is read, so an index is used, because
        // push_back invalidates iterators. Every window reached is marked kDestroying before any
        // message goes out.
        for (std::size_t i = 0; i < tree.size(); ++i) {
            tree[i]->life = Window::Life::kDestroying;
            for (HWND child : tree[i]->children)
                if (auto found = directory.FindLocked(child)) tree.push_back(found);
        }
        auto& input = directory.input();
        for (const auto& gone : tree) {
            // The window that held the capture is told with WM_CAPTURECHANGED once the lock is
            // released.
            if (input.capture == gone->handle) captured = gone->handle, input.capture = nullptr;
            if (input.focus == gone->handle) input.focus = nullptr;
        }
    }
    if (captured != nullptr) SendMessageA(captured, WM_CAPTURECHANGED, 0, 0);
    // WM_DESTROY goes to parents before their children, while every descendant still exists.
    for (const auto& gone : tree)
        SendMessageA(gone->handle, WM_DESTROY, 0, 0);
    // WM_NCDESTROY goes in reverse, deepest windows first, and each window is unlinked right after
    // its message.
    for (auto gone = tree.rbegin(); gone != tree.rend(); ++gone) {
        SendMessageA((*gone)->handle, WM_NCDESTROY, 0, 0);
        Unlink(*gone);
    }
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    // Windows of this layer's directory are checked first, then those the host's broker knows.
    if (WindowDirectory::Get().Find(handle) != nullptr) return TRUE;
    if (auto* remote = WindowDirectory::Get().remote(); remote != nullptr && handle != nullptr)
        return remote->Find(handle).has_value() ? TRUE : FALSE;
    return FALSE;
}

BOOL IsWindowVisible(HWND handle) {
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    // Visible only when its ancestors are too.
    for (auto at = directory.FindLocked(handle); at != nullptr;
         at = directory.FindLocked(at->parent)) {
        if (!at->visible) return FALSE;
        if (ui::IsTopLevel(*at)) return TRUE;
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
    const auto window = WindowDirectory::Get().Find(handle);
    if (window == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    return window->enabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND handle) {
    const auto window = WindowDirectory::Get().Find(handle);
    if (window == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    return window->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND handle) {
    const auto window = WindowDirectory::Get().Find(handle);
    if (window == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    return window->maximized ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND handle) {
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    // Only the parent chain is walked, up to a top-level window; ownership never makes a window a
    // child.
    for (auto at = directory.FindLocked(handle); at != nullptr && !ui::IsTopLevel(*at);) {
        if (at->parent == parent) return TRUE;
        at = directory.FindLocked(at->parent);
    }
    return FALSE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    bool was_enabled = false;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        was_enabled = window->enabled;
        window->enabled = enable != FALSE;
        // The WS_DISABLED bit is kept in step with enabled, so GWL_STYLE reports it.
        if (window->enabled)
            window->style &= ~WS_DISABLED;
        else
            window->style |= WS_DISABLED;
        // A window that is disabled loses the focus.
        auto& input = WindowDirectory::Get().input();
        if (!window->enabled && input.focus == handle) input.focus = nullptr;
    }
    // WM_ENABLE is sent only when the state really changes.
    if (was_enabled != (enable != FALSE)) {
        SendMessageA(handle, WM_ENABLE, enable != FALSE ? TRUE : FALSE, 0);
        ui::WindowChanged(handle);
    }
    // As on the platform, the result tells the previous state: TRUE when the window was disabled
    // before, FALSE when it was enabled.
    return was_enabled ? FALSE : TRUE;
}

HWND GetParent(HWND handle) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    std::lock_guard held(WindowDirectory::Get().mutex());
    // For a top-level window, the owner is answered.
    return ui::IsTopLevel(*window) ? window->owner : window->parent;
}

HWND SetParent(HWND handle, HWND parent) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    std::shared_ptr<Window> new_parent;
    if (parent != nullptr && (new_parent = ui::WindowForCall(parent)) == nullptr) return nullptr;
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    // A child window moves to another parent, keeping its place in client pixels. A window
    // becomes a child (or top-level) only as its WS_CHILD style says.
    if (ui::IsTopLevel(*window)) return window->owner;
    // A child window is not made top-level here (its WS_CHILD stays as created): refused, as is
    // a parent that is the window itself or one of its descendants (the walks up the parents
    // would loop for ever).
    bool refused = new_parent == nullptr;
    // The walk goes upward from the new parent; meeting the window itself means the new parent is
    // the window or one of its descendants.
    for (auto at = new_parent; at != nullptr && !refused; at = directory.FindLocked(at->parent))
        refused = at == window;
    if (refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HWND before = window->parent;
    auto old_parent = directory.FindLocked(before);
    if (old_parent != nullptr) std::erase(old_parent->children, handle);
    // The shift is the difference between the client origins, so the position in client pixels is
    // kept. For example, old client left 100 and new 300 gives dx 200. A missing old parent counts
    // as 0.
    const LONG dx = new_parent->client.left - (old_parent ? old_parent->client.left : 0);
    const LONG dy = new_parent->client.top - (old_parent ? old_parent->client.top : 0);
    std::vector<std::shared_ptr<Window>> tree{window};
    // Every descendant moves too, since all rects are stored in screen pixels.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        tree[i]->rect = ui::Offset(tree[i]->rect, dx, dy);
        tree[i]->client = ui::Offset(tree[i]->client, dx, dy);
        for (HWND child : tree[i]->children)
            if (auto found = directory.FindLocked(child)) tree.push_back(found);
    }
    window->parent = parent;
    // A moved child goes to the front, so GW_CHILD on the new parent answers it.
    new_parent->children.insert(new_parent->children.begin(), handle);
    return before;
}

HWND GetWindow(HWND handle, UINT relation) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    // A child has no owner here.
    if (relation == GW_OWNER) return ui::IsTopLevel(*window) ? window->owner : nullptr;
    if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
    // The siblings are copied under the lock. A top-level window's siblings are the whole z-order;
    // a child whose parent is gone has none.
    std::vector<HWND> siblings;
    if (ui::IsTopLevel(*window)) {
        siblings = directory.z_order();
    } else if (auto parent = directory.FindLocked(window->parent)) {
        siblings = parent->children;
    }
    const auto at = std::find(siblings.begin(), siblings.end(), handle);
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.empty() ? nullptr : siblings.front();
        case GW_HWNDLAST:
            return siblings.empty() ? nullptr : siblings.back();
        case GW_HWNDNEXT:
            // When the handle is not among the siblings, both NEXT and PREV answer nullptr.
            return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
        case GW_HWNDPREV:
            return at == siblings.end() || at == siblings.begin() ? nullptr : *(at - 1);
        default:
            break;
    }
    // Only unknown relations reach here.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HWND GetDesktopWindow() {
    // The desktop is no window of the layer's; its handle is a number below every window's.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFFF0));
}

HWND GetAncestor(HWND handle, UINT flags) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    switch (flags) {
        case GA_PARENT:
            // A top-level window's parent is the desktop's handle, not its owner.
            return ui::IsTopLevel(*window) ? GetDesktopWindow() : window->parent;
        case GA_ROOT: {
            const auto top = ui::TopLevelLocked(window);
            return top != nullptr ? top->handle : nullptr;
        }
        case GA_ROOTOWNER: {
            auto at = ui::TopLevelLocked(window);
            if (at == nullptr) return nullptr;
            // SetWindowLongA refuses owner cycles, so this walk ends. It also stops at an owner no
            // longer in the directory.
            while (at->owner != nullptr) {
                auto owner = directory.FindLocked(at->owner);
                if (owner == nullptr) break;
                at = owner;
            }
            return at->handle;
        }
        default:
            return nullptr;
    }
}

DWORD GetWindowThreadProcessId(HWND handle, DWORD* process_id) {
    if (const auto window = WindowDirectory::Get().Find(handle)) {
        if (process_id != nullptr) *process_id = window->process_id;
        return window->thread_id;
    }
    // The broker is asked only for handles this layer does not know.
    if (auto* remote = WindowDirectory::Get().remote(); remote != nullptr && handle != nullptr) {
        if (const auto entry = remote->Find(handle)) {
            if (process_id != nullptr) *process_id = entry->process_id;
            return entry->thread_id;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

LONG_PTR GetWindowLongA(HWND handle, int index) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return 0;
    std::lock_guard held(WindowDirectory::Get().mutex());
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->proc);
        case GWL_STYLE:
            // WS_VISIBLE is never stored in style; it is rebuilt from visible.
            return static_cast<LONG_PTR>(window->style | (window->visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE:
            return window->ex_style;
        case GWL_USERDATA:
            return window->user_data;
        case GWL_ID:
            return window->id;
        case GWL_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(ui::IsTopLevel(*window) ? window->owner
                                                                      : window->parent);
        case GWL_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(window->window_class ? window->window_class->instance
                                                                   : nullptr);
        default:
            break;
    }
    // The named indices are handled above, and other non-negative indices address the extra bytes.
    // For example, with cbWndExtra 16 and an 8-byte LONG_PTR, index 8 is accepted and 12 is
    // refused.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > window->extra.size())
        return static_cast<LONG_PTR>(Fail(ERROR_INVALID_INDEX));
    LONG_PTR value = 0;
    // memcpy, because the index need not be aligned.
    std::memcpy(&value, window->extra.data() + index, sizeof(value));
    return value;
}

LONG_PTR SetWindowLongA(HWND handle, int index, LONG_PTR value) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return 0;
    LONG_PTR before = 0;
    bool changed_state = false;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        switch (index) {
            case GWL_WNDPROC:
                before = reinterpret_cast<LONG_PTR>(window->proc);
                // The previous procedure is returned, so callers can chain to it with
                // CallWindowProcA.
                window->proc = reinterpret_cast<WNDPROC>(value);
                break;
            case GWL_STYLE:
                before = static_cast<LONG_PTR>(window->style | (window->visible ? WS_VISIBLE : 0));
                // Visibility is ShowWindow's; a child window stays one and a top-level window
                // stays top-level (WS_CHILD is kept as created); the other bits are taken as
                // they are.
                window->style = (static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_CHILD)) |
                                (window->style & WS_CHILD);
                // WindowChanged is called only after the directory's mutex is released.
                changed_state = true;
                break;
            case GWL_EXSTYLE:
                before = window->ex_style;
                window->ex_style = static_cast<DWORD>(value);
                changed_state = true;
                break;
            case GWL_USERDATA:
                before = window->user_data;
                window->user_data = value;
                break;
            case GWL_ID:
                before = window->id;
                window->id = value;
                break;
            case GWL_HWNDPARENT:
                before = reinterpret_cast<LONG_PTR>(window->owner);
                // For a child, GWL_HWNDPARENT changes nothing and answers its owner field.
                if (ui::IsTopLevel(*window)) {
                    // An owner that is the window itself or one it owns would make the walks
                    // along owners loop for ever: refused.
                    const HWND owner = reinterpret_cast<HWND>(value);
                    WindowDirectory& directory = WindowDirectory::Get();
                    // The walk goes along owners from the proposed owner; meeting the window
                    // itself would close a loop.
                    for (auto at = directory.FindLocked(owner); at != nullptr;
                         at = directory.FindLocked(at->owner))
                        if (at == window)
                            return static_cast<LONG_PTR>(Fail(ERROR_INVALID_PARAMETER));
                    window->owner = owner;
                }
                break;
            default:
                if (index < 0 ||
                    static_cast<std::size_t>(index) + sizeof(LONG_PTR) > window->extra.size())
                    return static_cast<LONG_PTR>(Fail(ERROR_INVALID_INDEX));
                // The same bounds rule as in GetWindowLongA applies; the old bytes are read before
                // they are overwritten.
                std::memcpy(&before, window->extra.data() + index, sizeof(before));
                std::memcpy(window->extra.data() + index, &value, sizeof(value));
                break;
        }
    }
    if (changed_state) ui::WindowChanged(handle);
    // The error is cleared, so a caller can tell a previous value of 0 from a failure.
    SetLastError(ERROR_SUCCESS);
    return before;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) {
    return procedure != nullptr ? procedure(window, message, wparam, lparam) : 0;
}

BOOL SetWindowTextA(HWND handle, const char* text) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    // Going through WM_SETTEXT lets a subclassed procedure see the new text; a null text becomes
    // an empty string.
    return SendMessageA(handle, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(text != nullptr ? text : ""))
               ? TRUE
               : FALSE;
}

int GetWindowTextA(HWND handle, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (const auto window = WindowDirectory::Get().Find(handle)) {
        // Own process: the window answers WM_GETTEXT; another's: the title it was given.
        if (window->process == Process::CurrentOrNull())
            return static_cast<int>(SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(size),
                                                 reinterpret_cast<LPARAM>(buffer)));
        std::string title;
        {
            std::lock_guard held(WindowDirectory::Get().mutex());
            title = window->title;
        }
        // The copy is cut to leave room for the terminator. For example, the title "Hello" with
        // size 4 gives "Hel" and returns 3.
        const int length = std::min<int>(static_cast<int>(title.size()), size - 1);
        std::memcpy(buffer, title.data(), static_cast<std::size_t>(length));
        buffer[length] = '\0';
        return length;
    }
    if (auto* remote = WindowDirectory::Get().remote(); remote != nullptr && handle != nullptr) {
        if (const auto entry = remote->Find(handle)) {
            const int length = std::min<int>(static_cast<int>(entry->title.size()), size - 1);
            std::memcpy(buffer, entry->title.data(), static_cast<std::size_t>(length));
            buffer[length] = '\0';
            return length;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

// Resolved in the same order as GetWindowTextA: own process by message, another local process by
// title, then the broker.
int GetWindowTextLengthA(HWND handle) {
    if (const auto window = WindowDirectory::Get().Find(handle)) {
        if (window->process == Process::CurrentOrNull())
            return static_cast<int>(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0));
        std::lock_guard held(WindowDirectory::Get().mutex());
        return static_cast<int>(window->title.size());
    }
    if (auto* remote = WindowDirectory::Get().remote(); remote != nullptr && handle != nullptr)
        if (const auto entry = remote->Find(handle)) return static_cast<int>(entry->title.size());
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

namespace {

// A class brush that is a system colour index + 1, as ARGB, for the erase without the drawing
// layer: the platform's standard scheme.
std::uint32_t SystemColourArgb(std::uintptr_t index) {
    switch (index) {
        case COLOR_WINDOW:
            return 0xFFFFFFFF;
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
            return 0xFF000000;
        case COLOR_BACKGROUND:
            return 0xFF3A6EA5;
        default:
            return ui::kFaceColour;
    }
}

LRESULT EraseBackground(HWND handle, HDC dc) {
    const auto window = WindowDirectory::Get().Find(handle);
    if (window == nullptr || window->window_class == nullptr) return 0;
    HBRUSH brush = nullptr;
    RECT client{};
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // The background is read from the class, so every window of that class shares it.
        brush = window->window_class->background;
        client = RECT{0, 0, ui::Width(window->client), ui::Height(window->client)};
    }
    if (brush == nullptr) return 0;
    // FillRect is weak: its address is non-null only when the drawing layer is linked in.
    if (&FillRect != nullptr) return FillRect(dc, &client, brush) != 0 ? 1 : 0;
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    // Only values 1 to 31 are taken as a system colour index plus 1; a real brush handle cannot be
    // drawn without the drawing layer, so it erases nothing.
    if (value == 0 || value > 31) return 0;
    return ui::FillBackgroundDirectly(window, SystemColourArgb(value - 1)) ? 1 : 0;
}

LRESULT HitTest(HWND handle, POINT point) {
    const auto window = WindowDirectory::Get().Find(handle);
    if (window == nullptr) return HTNOWHERE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    // point is in screen pixels, like rect and client.
    if (ui::Contains(window->client, point)) return HTCLIENT;
    if (!ui::Contains(window->rect, point)) return HTNOWHERE;
    const RECT insets = ui::FrameInsets(window->style, window->ex_style);
    // The caption band is insets.top minus insets.left tall, just above the client and as wide as
    // it. For example, insets of 30 top and 8 left give a 22-pixel band. Every other frame pixel
    // is HTBORDER.
    const bool caption = point.y < window->client.top &&
                         point.y >= window->client.top - (insets.top - insets.left) &&
                         point.x >= window->client.left && point.x < window->client.right;
    return caption ? HTCAPTION : HTBORDER;
}

}  // namespace

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(handle);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are masked off before the command is compared.
            if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(handle, WM_CLOSE, 0, 0);
            return 0;
        case WM_ERASEBKGND:
            return EraseBackground(handle, reinterpret_cast<HDC>(wparam));
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // EndPaint is called only when BeginPaint gave a DC.
            if (BeginPaint(handle, &paint) != nullptr) EndPaint(handle, &paint);
            return 0;
        }
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
            const auto window = WindowDirectory::Get().Find(handle);
            // WM_SIZE and WM_MOVE follow from the flags, so a move without a size change sends
            // only WM_MOVE.
            if (window != nullptr && pos != nullptr)
                SendSizeMove(window, (pos->flags & SWP_NOSIZE) == 0,
                             (pos->flags & SWP_NOMOVE) == 0);
            return 0;
        }
        case WM_SETTEXT: {
            const auto window = WindowDirectory::Get().Find(handle);
            if (window == nullptr) return FALSE;
            {
                std::lock_guard held(WindowDirectory::Get().mutex());
                const char* text = reinterpret_cast<const char*>(lparam);
                window->title = text != nullptr ? text : "";
            }
            ui::WindowChanged(handle);
            return TRUE;
        }
        case WM_GETTEXT: {
            const auto window = WindowDirectory::Get().Find(handle);
            auto* buffer = reinterpret_cast<char*>(lparam);
            if (window == nullptr || buffer == nullptr || wparam == 0) return 0;
            std::lock_guard held(WindowDirectory::Get().mutex());
            // wparam is at least 1 here, so wparam - 1 cannot wrap, and room is always left for
            // the terminator.
            const std::size_t length = std::min(window->title.size(), wparam - 1);
            std::memcpy(buffer, window->title.data(), length);
            buffer[length] = '\0';
            return static_cast<LRESULT>(length);
        }
        case WM_GETTEXTLENGTH: {
            const auto window = WindowDirectory::Get().Find(handle);
            if (window == nullptr) return 0;
            std::lock_guard held(WindowDirectory::Get().mutex());
            return static_cast<LRESULT>(window->title.size());
        }
        case WM_NCHITTEST:
            return HitTest(handle, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        case WM_SETCURSOR: {
            // The window shows its class's cursor; the thread's cursor becomes it.
            const auto window = WindowDirectory::Get().Find(handle);
            if (window == nullptr || window->window_class == nullptr) return FALSE;
            {
                std::lock_guard held(WindowDirectory::Get().mutex());
                // The window's own cursor is cleared, so the class cursor applies from now on.
                window->cursor = nullptr;
            }
            ui::WindowChanged(handle);
            const HCURSOR class_cursor = window->window_class->cursor.load();
            if (class_cursor == nullptr) return FALSE;
            SetCursor(class_cursor);
            return TRUE;
        }
        default:
            // Every other message is answered with 0 and has no effect.
            return 0;
    }
}

}  // namespace win
