// The window layer's state: window classes, windows, the machine's directory of windows in this
// OS process, and each thread's message queue. The calls in window_api.h and message_api.h act
// on it; nothing outside platform/ui includes this header.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/remote_windows.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_types.h"

namespace win {
class Process;
}

namespace win::ui {

class MessageQueue;  // message_queue.h

struct WindowClass {
    ATOM atom = 0;
    std::string name;  // ANSI, as registered; found case-insensitively
    UINT style = 0;
    WNDPROC proc = nullptr;
    int class_extra = 0;
    int window_extra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    std::atomic<HCURSOR> cursor{nullptr};  // SetClassLong(GCL_HCURSOR) swaps it from any thread
    HBRUSH background = nullptr;           // a brush, or a system colour index + 1
};

// One window. Fixed at creation: handle, process, thread, queue, class. The rest is guarded by
// the directory's mutex (other threads read it: IsWindow, GetWindowRect, FindWindow); only the
// window's own thread changes it, except where a call says otherwise.
struct Window {
    HWND handle = nullptr;
    Process* process = nullptr;
    DWORD process_id = 0;
    DWORD thread_id = 0;
    std::shared_ptr<MessageQueue> queue;  // its thread's
    std::shared_ptr<WindowClass> window_class;

    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    std::string title;                // ANSI
    HWND parent = nullptr;            // child windows only
    HWND owner = nullptr;             // top-level windows only
    std::vector<HWND> children;       // z-order, top first
    RECT rect{};                      // the window rectangle, screen pixels
    RECT client{};                    // the client rectangle, screen pixels
    LPARAM user_data = 0;             // GWL_USERDATA
    LPARAM id = 0;                    // GWL_ID (child windows)
    std::vector<std::uint8_t> extra;  // cbWndExtra bytes (SetWindowLong with offsets >= 0)
    bool visible = false;
    bool enabled = true;
    // Shown maximised or minimised; normal_rect is where ShowWindow(SW_RESTORE) puts it back
    // (the parent's client pixels, or screen pixels for a top-level window).
    bool maximized = false;
    bool minimized = false;
    RECT normal_rect{};
    HCURSOR cursor = nullptr;  // what the window shows (WM_SETCURSOR); nullptr: its class's
    enum class Life { kCreating, kAlive, kDestroying, kDestroyed };
    Life life = Life::kCreating;
    // What waits to be painted, client coordinates; empty: nothing. Any thread may add to it
    // (InvalidateRect); its thread's queue then has the window in its paint set.
    RECT update{};
    bool update_erase = false;

    // Top-level windows only: the pixels of the whole window rectangle, and where they show.
    std::mutex image_lock;
    QImage image;                            // guarded by image_lock
    std::unique_ptr<WindowSurface> surface;  // nullptr: no screen (tests, no display)
};

// The machine's windows as this OS process knows them: every window of its processes (tests run
// several processes in one), the top-level z-order, the handle numbers, and the broker for the
// windows of other OS processes when there is one.
class WindowDirectory {
  public:
    static WindowDirectory& Get();

    std::mutex& mutex() { return mutex_; }
    // nullptr for a handle that is no window of this OS process (or one already destroyed).
    std::shared_ptr<Window> Find(HWND window);        // takes mutex()
    std::shared_ptr<Window> FindLocked(HWND window);  // mutex() held
    HWND NewHandle();                                 // takes mutex()
    void Add(std::shared_ptr<Window> window);         // takes mutex()
    void Remove(HWND window);                         // takes mutex()
    // Top-level windows, top of the z-order first: the top-most band, then the others.
    std::vector<HWND>& z_order() { return z_order_; }  // mutex() held
    // Every window of this OS process, in no order; mutex() held.
    std::vector<std::shared_ptr<Window>> AllLocked() const;

    // The machine's input state; mutex() held. The foreground window, the window with the
    // keyboard focus, the one that captured the mouse, the layer's own pointer (where the
    // surfaces have none), the mouse buttons held (MK_*), and the last button press, which a
    // second one may make a double click.
    struct InputState {
        HWND foreground = nullptr;
        HWND focus = nullptr;
        HWND capture = nullptr;
        POINT pointer{};
        WPARAM buttons = 0;
        HWND click_window = nullptr;  // nullptr: the next press starts anew
        UINT click_message = 0;
        DWORD click_time = 0;
        POINT click_point{};
    };
    InputState& input() { return input_; }

    // The broker for windows of other OS processes (nullptr: none; this OS process holds the
    // machine's windows). Set once, before the first window.
    void SetRemote(std::shared_ptr<RemoteWindows> remote);
    // Any thread, with no lock: the broker is set once and kept until the OS process ends, so
    // the pointer stays good.
    RemoteWindows* remote() const { return remote_.load().get(); }

  private:
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows_;  // guarded by mutex_
    std::vector<HWND> z_order_;                                            // guarded by mutex_
    std::uint32_t next_handle_ = 0x10000;                                  // guarded by mutex_
    std::uint32_t handles_left_ = 0;  // in the remote's block; guarded by mutex_
    InputState input_;                // guarded by mutex_
    std::atomic<std::shared_ptr<RemoteWindows>> remote_;  // written under mutex_
};

// One thread's message queue. Its state is guarded by its process clock's lock
// (Process::clock().lock()), so that MsgWaitForMultipleObjects can test it inside the one wait
// of the layer; whoever changes it then calls clock.notify().
class MessageQueue {
  public:
    // The calling thread's queue, made on first use (for the calling thread's process).
    static std::shared_ptr<MessageQueue> ForCurrentThread();
    // The queue of a thread of the calling OS process by its id; nullptr when it has none.
    static std::shared_ptr<MessageQueue> ForThread(DWORD thread_id);

    virtual ~MessageQueue() = default;
    virtual DWORD thread_id() const = 0;
    virtual Process& process() const = 0;

    // Painting: windows of this thread with something to paint. InvalidateRect (any thread)
    // adds, BeginPaint/ValidateRect/DestroyWindow remove; GetMessage makes WM_PAINT for one
    // of them when nothing else waits.
    virtual void AddPaint(HWND window) = 0;
    virtual void RemovePaint(HWND window) = 0;
    // Posts input (mouse and key messages, already in client coordinates) behind the input
    // already queued; any thread.
    virtual void PostInput(const MSG& message) = 0;
    // Posts a key message (WM_KEYDOWN, WM_SYSKEYDOWN) with the character the key typed (0:
    // none), which TranslateMessage then posts as WM_CHAR; any thread.
    virtual void PostKey(const MSG& message, char character) = 0;
    // The window is gone: its posted messages and timers go too.
    virtual void ForgetWindow(HWND window) = 0;
};

}  // namespace win::ui
