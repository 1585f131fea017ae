// Timers of windows and threads: each is due every elapse_ms on the process's clock, and the
// thread's GetMessage makes its WM_TIMER when nothing else waits.
#include <algorithm>
#include <chrono>

#include "platform/ui/message_api.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace win {
namespace {

// The platform's bounds of a timer's period.
constexpr UINT kTimerMinimumMs = 0x0A;
constexpr UINT kTimerMaximumMs = 0x7FFFFFFF;

// The queue that holds a window's timers (its thread's); nullptr with the last error set.
std::shared_ptr<ui::ThreadQueue> TimerQueueOf(HWND window) {
    if (window == nullptr) return ui::ThreadQueue::Current();
    const auto found = ui::WindowDirectory::Get().Find(window);
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only a window of the calling process.
    if (found->process != &Process::Current()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return std::static_pointer_cast<ui::ThreadQueue>(found->queue);
}

}  // namespace

std::uintptr_t SetTimer(HWND window, std::uintptr_t id, UINT elapse_ms, TIMERPROC procedure) {
    auto queue = TimerQueueOf(window);
    if (queue == nullptr) return 0;
    ui::QueueTimer timer;
    timer.window = window;
    timer.elapse_ms = std::clamp(elapse_ms, kTimerMinimumMs, kTimerMaximumMs);
    timer.procedure = procedure;
    timer.due = queue->clock().now() + std::chrono::milliseconds(timer.elapse_ms);
    // A thread timer keeps its id when it is set again; else it gets a new one.
    if (window == nullptr && (id == 0 || !queue->HasTimer(nullptr, id))) id = queue->NewTimerId();
    // A window's timer set with id 0 answers 1, and is the timer 1 from then on: its WM_TIMER
    // and KillTimer name it by what SetTimer returned.
    if (window != nullptr && id == 0) id = 1;
    timer.id = id;
    queue->SetTimer(timer);
    return id;
}

BOOL KillTimer(HWND window, std::uintptr_t id) {
    auto queue = TimerQueueOf(window);
    if (queue == nullptr) return FALSE;
    return queue->KillTimer(window, id) ? TRUE : FALSE;
}

}  // namespace win
