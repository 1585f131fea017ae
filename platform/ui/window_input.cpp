// Input from the screen (or injected) turned into messages on the windows' threads: the window
// under the point or the one that captured the mouse, client coordinates, double clicks by the
// system's settings, keys to the focus; capture, focus and the pointer.
#include <cstdlib>
#include <shared_mutex>

#include "platform/ui/message_api.h"
#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wait.h"

namespace win {
namespace {

using ui::MouseAction;
using ui::MouseInput;
using ui::Window;
using ui::WindowDirectory;

struct Button {
    UINT down = 0;
    UINT up = 0;
    UINT double_click = 0;
    WPARAM bit = 0;
};

// The button an action presses or lets go; none for a move.
Button ButtonOf(MouseAction action) {
    switch (action) {
        case MouseAction::kMove:
            return Button{};
        case MouseAction::kLeftDown:
        case MouseAction::kLeftUp:
            return Button{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, MK_LBUTTON};
        case MouseAction::kRightDown:
        case MouseAction::kRightUp:
            return Button{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MK_RBUTTON};
        case MouseAction::kMiddleDown:
        case MouseAction::kMiddleUp:
            return Button{WM_MBUTTONDOWN, WM_MBUTTONUP, 0x0209 /* WM_MBUTTONDBLCLK */, MK_MBUTTON};
    }
    return Button{};
}

bool IsDown(MouseAction action) {
    return action == MouseAction::kLeftDown || action == MouseAction::kRightDown ||
           action == MouseAction::kMiddleDown;
}

// The window a mouse input goes to; mutex() held. The capture takes everything; else the
// window the screen named or the one under the point, down to its deepest child window, if it
// is enabled and the point lies in its client area.
std::shared_ptr<Window> MouseTargetLocked(const MouseInput& input, bool* captured) {
    WindowDirectory& directory = WindowDirectory::Get();
    *captured = false;
    if (auto capture = directory.FindLocked(directory.input().capture)) {
        *captured = true;
        return capture;
    }
    std::shared_ptr<Window> top = input.window != nullptr
                                      ? ui::TopLevelLocked(directory.FindLocked(input.window))
                                      : ui::TopLevelAtLocked(input.screen);
    if (top == nullptr || !top->enabled || !ui::Contains(top->rect, input.screen)) return nullptr;
    auto target = ui::DeepestChildLocked(top, input.screen);
    if (!target->enabled || !ui::Contains(target->client, input.screen)) return nullptr;
    return target;
}

void DeliverMouse(const MouseInput& input) {
    // The system's settings and the time, before the directory's lock.
    const DWORD now_ms = GetTickCount();
    const DWORD double_click_ms = GetDoubleClickTime();
    const LONG double_click_dx = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    const LONG double_click_dy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    const Button button = ButtonOf(input.action);
    MSG message{};
    std::shared_ptr<ui::MessageQueue> queue;
    {
        WindowDirectory& directory = WindowDirectory::Get();
        std::lock_guard held(directory.mutex());
        auto& state = directory.input();
        state.pointer = input.screen;
        if (button.bit != 0) {
            if (IsDown(input.action))
                state.buttons |= button.bit;
            else
                state.buttons &= ~button.bit;
        }
        bool captured = false;
        const auto target = MouseTargetLocked(input, &captured);
        if (target == nullptr) return;
        UINT number = WM_MOUSEMOVE;
        if (button.bit != 0) number = IsDown(input.action) ? button.down : button.up;
        if (IsDown(input.action)) {
            const bool double_clicks =
                target->window_class != nullptr && (target->window_class->style & CS_DBLCLKS) != 0;
            if (double_clicks && state.click_window == target->handle &&
                state.click_message == button.down &&
                now_ms - state.click_time <= double_click_ms &&
                std::labs(input.screen.x - state.click_point.x) <= double_click_dx &&
                std::labs(input.screen.y - state.click_point.y) <= double_click_dy) {
                number = button.double_click;
                state.click_window = nullptr;  // a third press starts anew
            } else {
                state.click_window = target->handle;
                state.click_message = button.down;
                state.click_time = now_ms;
                state.click_point = input.screen;
            }
        }
        const LONG x = input.screen.x - target->client.left;
        const LONG y = input.screen.y - target->client.top;
        message = MSG{target->handle, number,
                      state.buttons,  MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)),
                      now_ms,         input.screen};
        queue = target->queue;
    }
    if (queue != nullptr) queue->PostInput(message);
}

void DeliverKey(const ui::KeyInput& input) {
    const DWORD now_ms = GetTickCount();
    MSG message{};
    std::shared_ptr<ui::MessageQueue> queue;
    {
        WindowDirectory& directory = WindowDirectory::Get();
        std::lock_guard held(directory.mutex());
        const auto target =
            directory.FindLocked(input.window != nullptr ? input.window : directory.input().focus);
        if (target == nullptr || !target->enabled) return;
        // Repeat count 1; a release has the previous-state and transition bits.
        const LPARAM flags = input.down ? 1 : static_cast<LPARAM>(0xC0000001u);
        message = MSG{target->handle, input.down ? WM_KEYDOWN : WM_KEYUP, input.virtual_key, flags,
                      now_ms,         directory.input().pointer};
        queue = target->queue;
    }
    if (queue != nullptr) queue->PostKey(message, input.down ? input.character : 0);
}

// The input entry of one process: its surfaces call it from their thread, and may do so after
// the process ended (the GUI thread outlives it), when it does nothing. A call holds `mutex_`
// (shared) throughout, so the process cannot end under it.
class CoreInput final : public ui::ProcessInput {
  public:
    explicit CoreInput(Process& process) : process_(process) {}
    void Mouse(const MouseInput& input) override {
        std::shared_lock held(mutex_);
        if (gone_) return;
        ProcessScope scope(process_);
        DeliverMouse(input);
    }
    void Key(const ui::KeyInput& input) override {
        std::shared_lock held(mutex_);
        if (gone_) return;
        ProcessScope scope(process_);
        DeliverKey(input);
    }
    void CloseRequested(HWND window) override {
        std::shared_lock held(mutex_);
        if (gone_) return;
        ProcessScope scope(process_);
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void ProcessGone() override {
        std::unique_lock held(mutex_);
        gone_ = true;
    }

  private:
    Process& process_;  // used only while !gone_
    std::shared_mutex mutex_;
    bool gone_ = false;  // guarded by mutex_
};

bool OwnThread(HWND handle) {
    const auto window = WindowDirectory::Get().FindLocked(handle);
    return window != nullptr && ui::OnCallingThread(*window);
}

}  // namespace

namespace ui {

std::shared_ptr<ProcessInput> MakeSurfaceInput(Process& process) {
    return std::make_shared<CoreInput>(process);
}

void InjectMouse(const MouseInput& input) {
    SurfaceInputOf(Process::Current()).Mouse(input);
}

void InjectKey(const KeyInput& input) {
    SurfaceInputOf(Process::Current()).Key(input);
}

}  // namespace ui

HWND SetCapture(HWND handle) {
    if (ui::WindowForCall(handle) == nullptr) return nullptr;
    HWND before = nullptr;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        before = WindowDirectory::Get().input().capture;
        WindowDirectory::Get().input().capture = handle;
    }
    if (before != nullptr && before != handle)
        SendMessageA(before, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
    return before;
}

BOOL ReleaseCapture() {
    HWND before = nullptr;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        before = WindowDirectory::Get().input().capture;
        WindowDirectory::Get().input().capture = nullptr;
    }
    if (before != nullptr) SendMessageA(before, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard held(WindowDirectory::Get().mutex());
    const HWND capture = WindowDirectory::Get().input().capture;
    return OwnThread(capture) ? capture : nullptr;
}

HWND SetFocus(HWND handle) {
    std::shared_ptr<Window> window;
    if (handle != nullptr && (window = ui::WindowForCall(handle)) == nullptr) return nullptr;
    HWND before = nullptr;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        auto& state = WindowDirectory::Get().input();
        before = state.focus;
        if (before == handle) return before;
        state.focus = handle;
        if (window != nullptr)
            if (const auto top = ui::TopLevelLocked(window)) state.foreground = top->handle;
    }
    if (before != nullptr && IsWindow(before))
        SendMessageA(before, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
    if (handle != nullptr) SendMessageA(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(before), 0);
    return before;
}

HWND GetFocus() {
    std::lock_guard held(WindowDirectory::Get().mutex());
    const HWND focus = WindowDirectory::Get().input().focus;
    return OwnThread(focus) ? focus : nullptr;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (const auto factory = ui::ProcessWindows::Current().factory();
        factory != nullptr && factory->GetPointer(point))
        return TRUE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    *point = WindowDirectory::Get().input().pointer;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (const auto factory = ui::ProcessWindows::Current().factory();
        factory != nullptr && factory->SetPointer(POINT{x, y}))
        return TRUE;
    // The layer's own pointer moves as a real one does: the window under it hears of it.
    DeliverMouse(MouseInput{MouseAction::kMove, POINT{x, y}, nullptr});
    return TRUE;
}

}  // namespace win
