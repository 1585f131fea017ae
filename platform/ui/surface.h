// Where a window shows on a real screen. The window layer keeps every window's state and pixels
// itself and tells the window's surface what changed; the surface (a Qt window) shows it and
// hands the user's input back. A process without a surface factory (tests, no display) has the
// same windows, painted into their images and driven by injected input.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "platform/ui/ui_types.h"

namespace win::ui {

// What a surface shows of its window; all rectangles in screen pixels of the display model.
struct SurfaceState {
    HWND window = nullptr;
    std::string title;  // UTF-8
    RECT window_rect{};
    RECT client_rect{};
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND owner = nullptr;
    bool visible = false;
    bool enabled = true;
    bool topmost = false;
    HCURSOR cursor = nullptr;  // the cursor the window shows (its class cursor, or SetCursor's)
};

// The surface of one top-level window. Calls come from any thread of the window's process
// (the window's thread, mostly); the surface marshals them to the thread that owns its Qt
// objects and never calls back into the layer while the caller waits.
class WindowSurface {
  public:
    virtual ~WindowSurface() = default;
    // Geometry, title, visibility, the top-most band, the cursor.
    virtual void Update(const SurfaceState& state) = 0;
    // The window's pixels (the whole window rectangle, client area at its offset) after a paint;
    // `dirty` is the part that changed, in the image's coordinates.
    virtual void Present(const QImage& pixels, const RECT& dirty) = 0;
};

// Input and requests from the screen, in screen pixels; the layer turns them into messages on
// the window's thread (mouse messages in client coordinates, double clicks by the system's
// settings, capture). Callable from any thread.
enum class MouseAction { kMove, kLeftDown, kLeftUp, kRightDown, kRightUp, kMiddleDown, kMiddleUp };
struct MouseInput {
    MouseAction action = MouseAction::kMove;
    POINT screen{};
    // The window the screen delivered the input to; nullptr: the layer finds the window under
    // the point itself (injected input, the touchscreen's pointer without a display).
    HWND window = nullptr;
};
struct KeyInput {
    WPARAM virtual_key = 0;
    bool down = true;
    char character = 0;     // the character the key typed (WM_CHAR), 0 for none
    HWND window = nullptr;  // nullptr: the window with the focus
};
class SurfaceInput {
  public:
    virtual ~SurfaceInput() = default;
    virtual void Mouse(const MouseInput& input) = 0;
    virtual void Key(const KeyInput& input) = 0;
    // The user closed the window from the screen (its title bar): WM_SYSCOMMAND SC_CLOSE.
    virtual void CloseRequested(HWND window) = 0;
};

// Makes the surfaces of a process's top-level windows as they are first shown. `input` is the
// process's entry; a surface may keep it past the process's end, when it does nothing.
class SurfaceFactory {
  public:
    virtual ~SurfaceFactory() = default;
    virtual std::unique_ptr<WindowSurface> Create(const SurfaceState& state,
                                                  std::shared_ptr<SurfaceInput> input) = 0;
    // The real pointer, where there is a display: false when the factory has none, and the
    // layer keeps a pointer of its own (GetCursorPos, SetCursorPos).
    virtual bool GetPointer(POINT* /*screen*/) { return false; }
    virtual bool SetPointer(POINT /*screen*/) { return false; }
};

}  // namespace win::ui
