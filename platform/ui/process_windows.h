// A process's part of the window layer: its window classes, its surface factory and the input
// entry of its surfaces; and the helpers that the window calls share (finding a window for a
// call, frames, the z-order, what a surface and the broker are told).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/window_system.h"
#include "platform/win32/process.h"

namespace win::ui {

// The input entry of a process (window_input.cpp). Surfaces may keep it past the process's end:
// from ProcessGone on, it does nothing.
class ProcessInput : public SurfaceInput {
  public:
    // Waits for the calls under way to return.
    virtual void ProcessGone() = 0;
};

class ProcessWindows final : public ProcessAttachment {
  public:
    explicit ProcessWindows(Process& process);
    ~ProcessWindows() override;
    // The process's, made on first use.
    static ProcessWindows& Of(Process& process);
    static ProcessWindows& Current();

    // The process ends: its windows go without a message (their threads are gone).
    void ProcessEnding() override;

    Process& process() const { return process_; }

    // Classes: by name without regard to case, or by atom (a name that is MAKEINTRESOURCEA).
    std::shared_ptr<WindowClass> FindClass(const char* name);
    // nullptr when the name is taken.
    std::shared_ptr<WindowClass> AddClass(std::shared_ptr<WindowClass> window_class);
    bool RemoveClass(const std::shared_ptr<WindowClass>& window_class);

    void SetFactory(std::shared_ptr<SurfaceFactory> factory);
    std::shared_ptr<SurfaceFactory> factory();
    SurfaceInput& input() { return *input_; }
    std::shared_ptr<SurfaceInput> shared_input() { return input_; }

  private:
    Process& process_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<WindowClass>> classes_;  // guarded by mutex_
    ATOM next_atom_ = 0xC000;                            // guarded by mutex_
    std::shared_ptr<SurfaceFactory> factory_;            // guarded by mutex_
    std::shared_ptr<ProcessInput> input_;
};

// Windows whose thread or process is gone: out of the directory with no message to them.
void RemoveWindowsSilently(const std::function<bool(const Window&)>& which);

std::shared_ptr<ProcessInput> MakeSurfaceInput(Process& process);

// The window for a call; nullptr with ERROR_INVALID_WINDOW_HANDLE when there is none.
std::shared_ptr<Window> WindowForCall(HWND window);
// The top-level window that holds it (itself for a top-level window); mutex() held.
std::shared_ptr<Window> TopLevelLocked(const std::shared_ptr<Window>& window);
bool IsTopLevel(const Window& window);
bool OnCallingThread(const Window& window);

// The frame around the client area for the styles: left, top (with the caption), right and
// bottom widths in pixels.
RECT FrameInsets(DWORD style, DWORD ex_style);
inline LONG Width(const RECT& rect) {
    return rect.right - rect.left;
}
inline LONG Height(const RECT& rect) {
    return rect.bottom - rect.top;
}
bool IsEmpty(const RECT& rect);
RECT Intersect(const RECT& a, const RECT& b);  // empty (all 0) when they do not meet
RECT Union(const RECT& a, const RECT& b);      // of non-empty rectangles; an empty one adds nothing
RECT Offset(const RECT& rect, LONG dx, LONG dy);
bool Contains(const RECT& rect, POINT point);

// The z-order's rules after a change: the top-most band first, owned windows above their
// owners. mutex() held.
void ArrangeZOrderLocked();

// Tells the window's surface (if it has one) and the broker (for a top-level window, if there
// is one) what it holds now. No lock held.
void WindowChanged(HWND window);
// Makes the surface of a top-level window that is shown for the first time. No lock held.
void EnsureSurface(const std::shared_ptr<Window>& window);
// Invalidates a part of the client area (nullptr: all of it) of the window and its visible
// child windows (client pixels of `window`). No lock held.
void InvalidateWindow(const std::shared_ptr<Window>& window, const RECT* rect, bool erase);
// Resizes a top-level window's image to its window rectangle, keeping what overlaps.
void ResizeImage(Window& window);
// WM_SIZE (with SIZE_MAXIMIZED/MINIMIZED as the window is) and WM_MOVE, as its position says
// now (window.cpp).
void SendSizeAndMove(const std::shared_ptr<Window>& window, bool size, bool move);
RECT ClientFromWindowRect(const RECT& rect, DWORD style, DWORD ex_style);
// The deepest visible, enabled window under a screen point below `window` (itself when no child
// window is), and the visible top-level window under it, top first (window_geometry.cpp).
// mutex() held.
std::shared_ptr<Window> DeepestChildLocked(std::shared_ptr<Window> window, POINT point);
std::shared_ptr<Window> TopLevelAtLocked(POINT point);
// WM_ERASEBKGND without the drawing layer: fills the window's client area in its image with a
// colour (within the update being painted, during BeginPaint) (window_paint.cpp).
bool FillBackgroundDirectly(const std::shared_ptr<Window>& window, std::uint32_t argb);

}  // namespace win::ui
