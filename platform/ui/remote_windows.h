// Windows of other processes of the machine, as the host's broker knows them. The window layer
// keeps its own process's windows; for a handle that is not its own, and for finding windows by
// class and title, it asks here. nullptr (no broker): every window of the machine lives in this
// OS process (tests that run several processes in one), and the layer's own table is the
// machine's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace win::ui {

// A top-level window as other processes see it.
struct WindowEntry {
    HWND window = nullptr;
    std::string class_name;  // ANSI, as registered
    std::string title;       // ANSI
    DWORD process_id = 0;
    DWORD thread_id = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT rect{};
    bool visible = false;
};

// A message sent to a window of another process, answered later. Its state is guarded by the
// clock's lock; whoever completes it calls clock.notify(), so that the sender can wait for it
// while it handles the messages sent to its own thread meanwhile.
class PendingSend {
  public:
    virtual ~PendingSend() = default;
    enum class State { kWaiting, kAnswered, kFailed };
    virtual State state() const = 0;  // under the clock's lock
    virtual LRESULT result() const = 0;
    // Why it failed: ERROR_INVALID_WINDOW_HANDLE (no such window, or its process went),
    // ERROR_TIMEOUT.
    virtual DWORD error() const = 0;
};

class RemoteWindows {
  public:
    virtual ~RemoteWindows() = default;
    // A block of window handle numbers for this process's windows, unique on the machine.
    virtual std::uint32_t AllocateHandleBlock(std::uint32_t* count) = 0;
    // This process's top-level windows, as they are made, change and go.
    virtual void Publish(const WindowEntry& entry) = 0;
    virtual void Withdraw(HWND window) = 0;
    // The machine's top-level windows of other processes, top of the z-order first.
    virtual std::vector<WindowEntry> TopLevelWindows() = 0;
    virtual std::optional<WindowEntry> Find(HWND window) = 0;
    // Delivery to a window of another process. Send: the receiver's thread runs the window
    // procedure and its result comes back; timeout_ms INFINITE waits as long as the receiver
    // lives.
    virtual std::shared_ptr<PendingSend> Send(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, DWORD timeout_ms) = 0;
    virtual bool Post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

}  // namespace win::ui
