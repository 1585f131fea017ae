// The message calls over the threads' queues: the message loop, posting, sending within a thread
// (a direct call), to another thread (queued; the sender runs what is sent to it meanwhile) and
// to another OS process (through the broker), and the waits that let messages in.
#include "platform/ui/message_api.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>

#include "platform/ui/message_queue.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace win {
namespace {

using ui::MessageFilter;
using ui::SentMessage;
using ui::ThreadQueue;
using ui::WindowDirectory;

// A thread that has not asked for a message this long is hung for SMTO_ABORTIFHUNG.
constexpr qvx::Nanos kHungAfter = std::chrono::seconds(5);

// INFINITE has to become kForever here. Otherwise it would be read as a finite count of
// milliseconds and the wait would end.
qvx::Nanos DeadlineAfterMs(qvx::Clock& clock, DWORD timeout_ms) {
    if (timeout_ms == INFINITE) return qvx::kForever;
    return qvx::DeadlineAfter(clock.now(), std::chrono::milliseconds(timeout_ms));
}

// The cast shares ownership with window.queue, so the queue stays alive for as long as the caller
// holds the result, even if the window goes meanwhile.
std::shared_ptr<ThreadQueue> QueueOf(const ui::Window& window) {
    return std::static_pointer_cast<ThreadQueue>(window.queue);
}

// While a window procedure runs on behalf of this thread itself (a direct send, a dispatch),
// InSendMessage says so, also inside a message sent from another thread.
class DirectCall {
  public:
    // A null entry on top of handling() marks a direct call. InSendMessageEx then answers
    // ISMEX_NOSEND and ReplyMessage answers FALSE, even when an outer frame of the same thread is
    // handling a message sent from another thread.
    explicit DirectCall(ThreadQueue& queue) : queue_(queue) {
        queue_.handling().push_back(nullptr);
    }
    // Pops exactly the entry the constructor pushed, so nested direct calls restore the outer
    // frame's entry. Copying is deleted so that no second pop can happen.
    ~DirectCall() { queue_.handling().pop_back(); }
    DirectCall(const DirectCall&) = delete;
    DirectCall& operator=(const DirectCall&) = delete;

  private:
    ThreadQueue& queue_;
};

// The filter of GetMessage/PeekMessage; false for a window that is not one.
bool MakeFilter(HWND window, UINT filter_min, UINT filter_max, MessageFilter* filter) {
    // The filter is filled in before any check, so even on failure it holds the caller's
    // arguments.
    filter->window = window;
    filter->min = filter_min;
    filter->max = filter_max;
    // NULL and kThreadMessagesOnly name no window, so there is nothing to look up and no child
    // list to build.
    if (window == nullptr || window == kThreadMessagesOnly) return true;
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    if (directory.FindLocked(window) == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // The window's messages, and those of its child windows.
    filter->windows.push_back(window);
    // The list is walked as a worklist while children are appended to it, breadth first. Indexes
    // are used because insert may reallocate, and size() is read again each round so grandchildren
    // are reached too. Example: A with children B and C, where B has child D, gives A, B, C, D.
    // The directory mutex is held for the whole walk.
    for (std::size_t i = 0; i < filter->windows.size(); ++i)
        if (auto found = directory.FindLocked(filter->windows[i]))
            filter->windows.insert(filter->windows.end(), found->children.begin(),
                                   found->children.end());
    return true;
}

// Whether the window of a WM_PAINT from the paint set is still a window of this thread.
bool PaintsHere(const ThreadQueue& queue, HWND window) {
    // False for a window that is gone and for one that now belongs to another thread.
    const auto found = WindowDirectory::Get().Find(window);
    return found != nullptr && found->thread_id == queue.thread_id();
}

// GetMessage and PeekMessage: sent messages run first, then the queue's next message.
bool Retrieve(ThreadQueue& queue, const MessageFilter& filter, UINT remove, bool wait,
              MSG* message) {
    for (;;) {
        // Sent messages run before every look, so a thread blocked in GetMessage still answers the
        // threads that send to it.
        queue.RunSentMessages();
        std::uint64_t seen = 0;
        // The value Next leaves in `seen` is handed to WaitForMessage below, which ties the wait
        // to this look.
        if (queue.Next(filter, (remove & PM_REMOVE) != 0, message, &seen)) {
            if (message->message == WM_PAINT && message->hwnd != nullptr &&
                !PaintsHere(queue, message->hwnd)) {
                // A late InvalidateRect from another thread put back a window that is gone:
                // it leaves the paint set, else it would come back on every look.
                queue.RemovePaint(message->hwnd);
                // Looks again from the top: sent messages run first, then the next message is
                // taken.
                continue;
            }
            // Only a message that is actually returned updates what GetMessageTime and
            // GetMessagePos report.
            queue.last_message_time = static_cast<LONG>(message->time);
            queue.last_message_pos = message->pt;
            // Only the PM_REMOVE bit of `remove` reaches the hooks, so they see PM_REMOVE or
            // PM_NOREMOVE and nothing else.
            ui::CallGetMessageHooks(message, remove & PM_REMOVE);
            return true;
        }
        // PeekMessage ends here with FALSE and leaves *message as Next left it.
        if (!wait) return false;
        // This is checked only when the caller waits. A waiting caller gets a WM_QUIT with wParam
        // 0, so GetMessage returns FALSE instead of waiting forever.
        if (queue.ended()) {
            // The thread's process has ended under it: its loop ends too.
            *message = MSG{nullptr, WM_QUIT, 0, 0, 0, {}};
            return true;
        }
        // The wait has no deadline of its own. After it wakes, the loop runs sent messages and
        // looks again.
        queue.WaitForMessage(filter, seen, qvx::kForever);
    }
}

// The top-level windows of this OS process, for a broadcast.
std::vector<HWND> TopLevelWindows() {
    // A copy of the z-order is returned, so the broadcasts walk it after the directory lock is
    // released. A window procedure they call may then create or destroy windows.
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    return directory.z_order();
}

// The time is the clock's tick count in milliseconds, and the point is left zero.
MSG MakeMessage(qvx::Clock& clock, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return MSG{window, message, wparam, lparam, clock.tick_count_ms(), {}};
}

enum class SendOutcome { kAnswered, kFailed, kTimedOut };

// Waits for a message sent to another thread or process, running meanwhile what is sent to the
// calling thread (unless SMTO_BLOCK). `state` reads the answer under the clock's lock.
template <class StateFn>
SendOutcome WaitForAnswer(ThreadQueue& own, UINT flags, qvx::Nanos deadline, StateFn state) {
    // One clock serves the thread's own queue and the answer, so a single wait sees both a reply
    // and a message sent to this thread.
    qvx::Clock& clock = own.clock();
    const bool block = (flags & SMTO_BLOCK) != 0;
    for (;;) {
        SendOutcome outcome = SendOutcome::kTimedOut;
        bool done = false;
        {
            // A sender that runs what is sent to it meanwhile waits for messages too; one that
            // blocks does not (SMTO_BLOCK).
            std::optional<ThreadQueue::WaitingForMessages> waiting;
            // The registration lasts only for the inner block, so it has ended before
            // RunSentMessages runs below.
            if (!block) waiting.emplace(own);
            // Wakes when `state` reports an outcome or, without SMTO_BLOCK, when something was
            // sent to this thread. The deadline bounds the wait either way.
            clock.wait_until(
                deadline,
                [&] {
                    done = state(&outcome);
                    return done || (!block && own.HasSentLocked());
                },
                "SendMessage");
        }
        if (done) return outcome;
        // After running sent messages, the loop waits again against the same deadline, so the
        // total wait stays bounded. Example: with a 1000 ms timeout and a message sent to this
        // thread at 300 ms, that message runs and the wait then resumes until the 1000 ms mark.
        if (!block && own.RunSentMessages()) continue;
        // A wake with no answer before the deadline simply loops and waits again.
        if (clock.now() >= deadline) return SendOutcome::kTimedOut;
    }
}

bool SendToThread(const std::shared_ptr<ThreadQueue>& target, HWND window, UINT message,
                  WPARAM wparam, LPARAM lparam, UINT flags, DWORD timeout_ms, LRESULT* result) {
    // The processes of one OS process share one clock (a machine's), so that the sender's own
    // queue and the answer are read under one lock.
    auto own = ThreadQueue::Current();
    qvx::Clock& clock = own->clock();
    // Checked before the message is queued, so a hung target never receives it.
    if ((flags & SMTO_ABORTIFHUNG) != 0 && target->Hung(kHungAfter)) return Fail(ERROR_TIMEOUT);
    // Shared because the target queue and this sender both hold it, and the receiver may still
    // need it after this sender returns on a timeout.
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wparam = wparam;
    sent->lparam = lparam;
    // The target queue refused the message, and nothing waits.
    if (!target->Send(sent)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    const SendOutcome outcome =
        WaitForAnswer(*own, flags, DeadlineAfterMs(clock, timeout_ms), [&](SendOutcome* out) {
            // Runs as the wait's predicate, so `state` is read under the clock's lock that the
            // receiver writes it under.
            if (sent->state == SentMessage::State::kAnswered)
                *out = SendOutcome::kAnswered;
            else if (sent->state == SentMessage::State::kFailed)
                *out = SendOutcome::kFailed;
            else
                return false;
            return true;
        });
    switch (outcome) {
        case SendOutcome::kAnswered: {
            // The result is read under the same lock that ReplyMessage writes it under.
            auto held = clock.lock();
            *result = sent->result;
            return true;
        }
        case SendOutcome::kFailed:
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        case SendOutcome::kTimedOut: {
            // The receiver still gets the message when it looks; nobody waits for its answer.
            auto held = clock.lock();
            // notify_only is set and the state checked again under one lock. An answer that came
            // between the wait's timeout and this point is still returned, and otherwise
            // ReplyMessage finds notify_only set and answers nobody.
            sent->notify_only = true;
            if (sent->state == SentMessage::State::kAnswered) {
                *result = sent->result;
                return true;
            }
            return Fail(ERROR_TIMEOUT);
        }
    }
    return false;
}

bool SendToRemote(ui::RemoteWindows& remote, HWND window, UINT message, WPARAM wparam,
                  LPARAM lparam, UINT flags, DWORD timeout_ms, LRESULT* result) {
    auto own = ThreadQueue::Current();
    qvx::Clock& clock = own->clock();
    // The timeout is passed on as well, so the broker side gets the same limit.
    auto pending = remote.Send(window, message, wparam, lparam, timeout_ms);
    if (pending == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // This stays ERROR_TIMEOUT unless the broker reports a failure with its own error code.
    DWORD error = ERROR_TIMEOUT;
    const SendOutcome outcome =
        WaitForAnswer(*own, flags, DeadlineAfterMs(clock, timeout_ms), [&](SendOutcome* out) {
            // The answer is written into *result inside the predicate, under the clock's lock. On
            // a timeout *result keeps the 0 that Send stored first.
            switch (pending->state()) {
                case ui::PendingSend::State::kWaiting:
                    return false;
                case ui::PendingSend::State::kAnswered:
                    *out = SendOutcome::kAnswered;
                    *result = pending->result();
                    return true;
                case ui::PendingSend::State::kFailed:
                    *out = SendOutcome::kFailed;
                    error = pending->error();
                    return true;
            }
            return false;
        });
    switch (outcome) {
        case SendOutcome::kAnswered:
            return true;
        case SendOutcome::kFailed:
            return Fail(error);
        case SendOutcome::kTimedOut:
            return Fail(ERROR_TIMEOUT);
    }
    return false;
}

// SendMessage and SendMessageTimeout; false with the last error set on failure.
bool Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, DWORD timeout_ms,
          LRESULT* result) {
    *result = 0;
    // Each window is sent to in turn and waited for before the next, with the timeout counting per
    // window. Three hung windows at 100 ms each therefore take about 300 ms. Results and failures
    // are dropped, and the broadcast returns true.
    if (window == HWND_BROADCAST) {
        for (HWND each : TopLevelWindows()) {
            LRESULT ignored = 0;
            Send(each, message, wparam, lparam, flags, timeout_ms, &ignored);
        }
        if (auto* remote = WindowDirectory::Get().remote())
            for (const ui::WindowEntry& entry : remote->TopLevelWindows()) {
                LRESULT ignored = 0;
                SendToRemote(*remote, entry.window, message, wparam, lparam, flags, timeout_ms,
                             &ignored);
            }
        return true;
    }
    // A window unknown in this OS process goes to the broker when there is one.
    const auto found = WindowDirectory::Get().Find(window);
    if (found == nullptr) {
        if (auto* remote = WindowDirectory::Get().remote())
            return SendToRemote(*remote, window, message, wparam, lparam, flags, timeout_ms,
                                result);
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    }
    // On the window's own thread the procedure is called directly, so flags and timeout play no
    // part.
    if (found->thread_id == GetCurrentThreadId()) {
        auto own = ThreadQueue::Current();
        DirectCall direct(*own);
        bool alive = false;
        *result = ui::CallWindowProcedure(window, message, wparam, lparam, &alive);
        // alive is false when the window went between Find and the call. The caller then gets
        // false with *result as CallWindowProcedure returned it.
        return alive;
    }
    return SendToThread(QueueOf(*found), window, message, wparam, lparam, flags, timeout_ms,
                        result);
}

// The character of a key that a program posted itself (no typed character was recorded): the
// key's own, as an unshifted keyboard types it.
char CharacterOfKey(WPARAM virtual_key) {
    // Letters map to lower case, for example 'Q' (0x51) gives 'q'. Digits are their own
    // characters.
    if (virtual_key >= 'A' && virtual_key <= 'Z') return static_cast<char>(virtual_key - 'A' + 'a');
    if (virtual_key >= '0' && virtual_key <= '9') return static_cast<char>(virtual_key);
    switch (virtual_key) {
        case VK_BACK:
            return '\b';
        case VK_TAB:
            return '\t';
        case VK_RETURN:
            return '\r';
        case VK_ESCAPE:
            return '\x1B';
        case VK_SPACE:
            return ' ';
        default:
            // 0 means the key types nothing, and TranslateMessage posts no character for it.
            return 0;
    }
}

}  // namespace

// --- Getting messages -------------------------------------------------------------------------

BOOL GetMessageA(MSG* message, HWND window, UINT filter_min, UINT filter_max) {
    MessageFilter filter;
    // -1 tells a bad window apart from the FALSE that WM_QUIT gives.
    if (!MakeFilter(window, filter_min, filter_max, &filter)) return -1;
    auto queue = ThreadQueue::Current();
    // With wait set, Retrieve returns only with a message filled in, so only WM_QUIT decides the
    // result.
    Retrieve(*queue, filter, PM_REMOVE, /*wait=*/true, message);
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
    MessageFilter filter;
    // PeekMessage reports a bad window as FALSE, the same as having no message.
    if (!MakeFilter(window, filter_min, filter_max, &filter)) return FALSE;
    auto queue = ThreadQueue::Current();
    return Retrieve(*queue, filter, remove, /*wait=*/false, message) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* message) {
    const UINT kind = message->message;
    if (kind != WM_KEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYDOWN && kind != WM_SYSKEYUP)
        return FALSE;
    // A key-up counts as handled but never yields a character.
    if (kind == WM_KEYUP || kind == WM_SYSKEYUP) return TRUE;
    auto queue = ThreadQueue::Current();
    // A character recorded when the key was typed comes first. The key's own character is the
    // fallback for key messages the program posted itself.
    char character = queue->KeyCharacter(*message);
    if (character == 0) character = CharacterOfKey(message->wParam);
    if (character == 0) return TRUE;
    // The character goes to the calling thread's queue with the key's lParam. Passing it through
    // unsigned char keeps high characters positive, so a char with value -23 becomes 233 rather
    // than a negative WPARAM.
    queue->Post(MakeMessage(queue->clock(), message->hwnd,
                            kind == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                            static_cast<unsigned char>(character), message->lParam));
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    auto queue = ThreadQueue::Current();
    // A timer message whose lParam is non-zero is treated as carrying a timer procedure.
    if (message->message == WM_TIMER && message->lParam != 0) {
        // Only a procedure that a timer of this thread was set with is called.
        const auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        // A WM_TIMER whose lParam names no procedure registered for that window and id on this
        // thread returns 0 without calling anything.
        if (!queue->HasTimerProcedure(message->hwnd, message->wParam, procedure)) return 0;
        DirectCall direct(*queue);
        // The fourth argument is the tick count at dispatch, not when the timer fell due.
        procedure(message->hwnd, WM_TIMER, message->wParam, queue->clock().tick_count_ms());
        return 0;
    }
    // Thread messages have no procedure to run, so they return 0 without setting an error.
    if (message->hwnd == nullptr) return 0;
    const auto window = WindowDirectory::Get().Find(message->hwnd);
    // A window procedure runs only on its window's thread.
    if (window == nullptr || window->thread_id != queue->thread_id()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The procedure is copied under the directory mutex and called after it is released, so the
    // procedure may itself use the directory.
    WNDPROC procedure = nullptr;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        procedure = window->proc;
    }
    if (procedure == nullptr) return 0;
    DirectCall direct(*queue);
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WaitMessage() {
    auto queue = ThreadQueue::Current();
    qvx::Clock& clock = queue->clock();
    for (;;) {
        // Sent messages run before every check, so they are answered while the thread waits here.
        queue->RunSentMessages();
        bool arrived = false;
        const MessageFilter any;
        // Whether something new arrived and when the next timer is due are read under one lock, so
        // a message arriving in between cannot be missed.
        const qvx::Nanos timer_due = [&] {
            auto held = clock.lock();
            arrived = queue->HasLocked(QS_ALLEVENTS, /*new_only=*/true);
            return queue->NextTimerDueLocked(any);
        }();
        if (arrived) return TRUE;
        // The wait also wakes for sent messages through QS_ALLINPUT, but those alone do not end
        // WaitMessage. They run at the top of the loop, and waiting continues until something new
        // of QS_ALLEVENTS is there.
        const ThreadQueue::WaitingForMessages waiting(*queue);
        clock.wait_until(
            timer_due, [&] { return queue->HasLocked(QS_ALLINPUT, /*new_only=*/true); },
            "WaitMessage");
    }
}

DWORD GetQueueStatus(UINT flags) {
    return ThreadQueue::Current()->TakeNewBits(flags);
}

LONG GetMessageTime() {
    return ThreadQueue::Current()->last_message_time;
}

DWORD GetMessagePos() {
    const POINT pos = ThreadQueue::Current()->last_message_pos;
    // Each coordinate is cut to 16 bits, so x = -5 gives 0xFFFB in the low word.
    return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(pos.x), static_cast<WORD>(pos.y)));
}

// --- Posting ----------------------------------------------------------------------------------

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A NULL window posts a thread message to the caller's own queue. A refusal is reported as an
    // invalid thread id because no window is involved.
    if (window == nullptr) {
        auto queue = ThreadQueue::Current();
        return queue->Post(MakeMessage(queue->clock(), nullptr, message, wparam, lparam))
                   ? TRUE
                   : Fail(ERROR_INVALID_THREAD_ID);
    }
    WindowDirectory& directory = WindowDirectory::Get();
    // Posts to this process's top-level windows first, then to the broker's. Failures are ignored
    // and the result is TRUE.
    if (window == HWND_BROADCAST) {
        for (HWND each : TopLevelWindows())
            PostMessageA(each, message, wparam, lparam);
        if (auto* remote = directory.remote())
            for (const ui::WindowEntry& entry : remote->TopLevelWindows())
                remote->Post(entry.window, message, wparam, lparam);
        return TRUE;
    }
    if (const auto found = directory.Find(window)) {
        auto queue = QueueOf(*found);
        // The message's time comes from the receiving queue's clock.
        if (queue->Post(MakeMessage(queue->clock(), window, message, wparam, lparam))) return TRUE;
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    }
    if (auto* remote = directory.remote())
        return remote->Post(window, message, wparam, lparam) ? TRUE
                                                             : Fail(ERROR_INVALID_WINDOW_HANDLE);
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
    // No queue and a refused post give the same error.
    auto queue = ThreadQueue::OfThread(thread_id);
    if (queue == nullptr ||
        !queue->Post(MakeMessage(queue->clock(), nullptr, message, wparam, lparam)))
        return Fail(ERROR_INVALID_THREAD_ID);
    return TRUE;
}

void PostQuitMessage(int exit_code) {
    ThreadQueue::Current()->PostQuit(exit_code);
}

// --- Sending ----------------------------------------------------------------------------------

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // result stays 0 on failure because Send zeroes it before trying.
    LRESULT result = 0;
    Send(window, message, wparam, lparam, SMTO_NORMAL, INFINITE, &result);
    return result;
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, std::uintptr_t* result) {
    LRESULT answer = 0;
    const bool sent = Send(window, message, wparam, lparam, flags, timeout_ms, &answer);
    // The caller may pass null for result. On failure a non-null *result gets 0.
    if (result != nullptr) *result = sent ? static_cast<std::uintptr_t>(answer) : 0;
    return sent ? 1 : 0;
}

BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only this process's top-level windows are reached here, and their results are ignored.
    if (window == HWND_BROADCAST) {
        for (HWND each : TopLevelWindows())
            SendNotifyMessageA(each, message, wparam, lparam);
        return TRUE;
    }
    const auto found = WindowDirectory::Get().Find(window);
    if (found == nullptr) {
        // The broker's pending answer is dropped at once, so nothing waits for it.
        if (auto* remote = WindowDirectory::Get().remote())
            return remote->Send(window, message, wparam, lparam, INFINITE) != nullptr
                       ? TRUE
                       : Fail(ERROR_INVALID_WINDOW_HANDLE);
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    }
    // On the window's own thread the procedure runs directly and this call returns only after it
    // has finished.
    if (found->thread_id == GetCurrentThreadId()) {
        LRESULT ignored = 0;
        return Send(window, message, wparam, lparam, SMTO_NORMAL, INFINITE, &ignored) ? TRUE
                                                                                      : FALSE;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wparam = wparam;
    sent->lparam = lparam;
    // Set before queueing, so the receiver sees ISMEX_NOTIFY and ReplyMessage answers nobody.
    sent->notify_only = true;
    // Returns once the message is queued. From then on only the target queue holds the message.
    return QueueOf(*found)->Send(sent) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE);
}

DWORD InSendMessageEx(void* /*reserved*/) {
    auto queue = ThreadQueue::Current();
    auto& handling = queue->handling();
    // No frame, or a direct call on top, means nothing was sent.
    if (handling.empty() || handling.back() == nullptr) return ISMEX_NOSEND;
    // notify_only and replied are read under the clock's lock because a timed-out sender sets
    // notify_only under it. Example: after the sender gives up, a message sent with SendMessage
    // reads as ISMEX_NOTIFY.
    auto held = queue->clock().lock();
    const SentMessage& sent = *handling.back();
    if (sent.notify_only) return ISMEX_NOTIFY;
    return ISMEX_SEND | (sent.replied ? ISMEX_REPLIED : 0);
}

BOOL InSendMessage() {
    const DWORD how = InSendMessageEx(nullptr);
    // Both a waiting send and a notification count as sent from another thread.
    return (how & (ISMEX_SEND | ISMEX_NOTIFY)) != 0 ? TRUE : FALSE;
}

BOOL ReplyMessage(LRESULT result) {
    auto queue = ThreadQueue::Current();
    auto& handling = queue->handling();
    // A direct call or no frame has no sender to answer.
    if (handling.empty() || handling.back() == nullptr) return FALSE;
    SentMessage& sent = *handling.back();
    bool answered = false;
    std::function<void(LRESULT)> done;  // another program's sender
    queue->clock().update([&] {
        // Only a message still running and with a sender waiting is answered. A second
        // ReplyMessage finds kAnswered and returns FALSE, and WaitForAnswer sees the new state on
        // its next check.
        if (sent.state != SentMessage::State::kRunning || sent.notify_only) return;
        sent.state = SentMessage::State::kAnswered;
        sent.result = result;
        sent.replied = true;
        answered = true;
        done = TakeAnswered(sent);
    });
    // The other program's callback runs after the clock's lock is released.
    if (done) done(result);
    return answered ? TRUE : FALSE;
}

// --- Waiting with messages --------------------------------------------------------------------

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout_ms,
                                  DWORD wake_mask, DWORD flags) {
    auto queue = ThreadQueue::Current();
    qvx::Clock& clock = queue->clock();
    // Without MWMO_INPUTAVAILABLE only what came since the thread last looked wakes it.
    const bool new_only = (flags & MWMO_INPUTAVAILABLE) == 0;
    // The deadline is computed once. Each round recomputes only how long is left.
    const qvx::Nanos deadline = DeadlineAfterMs(clock, timeout_ms);
    const std::span<const HANDLE> objects(handles, count);
    const MessageFilter any;
    for (;;) {
        // A timer falls due without anyone's notify: wait no longer than until it does.
        qvx::Nanos until = deadline;
        if ((wake_mask & QS_TIMER) != 0) {
            auto held = clock.lock();
            until = std::min(until, queue->NextTimerDueLocked(any));
        }
        DWORD wait_ms = INFINITE;
        if (until != qvx::kForever) {
            // Rounded up so that a fraction of a millisecond does not become a 0 ms wait: 1.3 ms
            // left gives 2 ms. A time already past is clamped to 0.
            const auto left = std::max(qvx::Nanos(0), until - clock.now());
            wait_ms =
                static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        const ThreadQueue::WaitingForMessages waiting(*queue);
        const DWORD result = WaitForObjectsOr(
            objects, (flags & MWMO_WAITALL) != 0, wait_ms,
            [&] { return queue->HasLocked(wake_mask, new_only); }, "MsgWaitForMultipleObjects");
        // A timeout before the real deadline means the wait ended at a timer's due time, so the
        // loop waits again with what is left.
        if (result != WAIT_TIMEOUT || clock.now() >= deadline) return result;
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask) {
    // wait_all becomes MWMO_WAITALL, and no other flag is set.
    return MsgWaitForMultipleObjectsEx(count, handles, timeout_ms, wake_mask,
                                       wait_all ? MWMO_WAITALL : 0);
}

}  // namespace win

namespace win::ui {

bool PumpMessagesUntil(qvx::FunctionRef<bool()> done, DWORD timeout_ms) {
    auto queue = ThreadQueue::Current();
    qvx::Clock& clock = queue->clock();
    const qvx::Nanos deadline = DeadlineAfterMs(clock, timeout_ms);
    const MessageFilter any;
    for (;;) {
        MSG message{};
        // Every message waiting is handled before done() is checked again.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The loop that called the wait ends too.
                PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        bool finished = false;
        qvx::Nanos timer_due = qvx::kForever;
        {
            auto held = clock.lock();
            // done() and the next timer's due time are read under the clock's lock, as one view.
            finished = done();
            timer_due = queue->NextTimerDueLocked(any);
        }
        if (finished) return true;
        // done() is checked before the deadline, so finishing at the last moment still returns
        // true.
        if (clock.now() >= deadline) return false;
        const ThreadQueue::WaitingForMessages waiting(*queue);
        // Waking at a timer's due time lets the next PeekMessage produce its WM_TIMER before the
        // overall deadline.
        clock.wait_until(
            std::min(deadline, timer_due),
            [&] { return done() || queue->HasLocked(QS_ALLINPUT, /*new_only=*/true); },
            "message loop");
    }
}

LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* found) {
    const auto record = WindowDirectory::Get().Find(window);
    // found may be null. When it is given, it says whether the window existed at lookup.
    if (found != nullptr) *found = record != nullptr;
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDPROC procedure = nullptr;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        procedure = record->proc;
    }
    CWPSTRUCT call{lparam, wparam, message, window};
    // The send hooks see the call even when the window has no procedure to run.
    CallSendHooks(&call);
    // A window without a procedure answers 0.
    return procedure != nullptr ? procedure(window, message, wparam, lparam) : 0;
}

}  // namespace win::ui
