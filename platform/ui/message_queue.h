// A thread's message queue: posted messages, input, the windows that wait to be painted, timers,
// the messages other threads sent and wait on, and the quit request. Everything that other
// threads touch is guarded by the process clock's lock, so that the waits of the message calls
// (and MsgWaitForMultipleObjects inside win::WaitForObjectsOr) test it in their predicates.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/window_system.h"

namespace win::ui {

// A message sent to a window of another thread. Guarded by the clock's lock; whoever answers
// or fails it calls clock.notify().
struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    enum class State { kQueued, kRunning, kAnswered, kFailed };
    State state = State::kQueued;
    LRESULT result = 0;
    DWORD error = 0;           // kFailed: ERROR_INVALID_WINDOW_HANDLE
    bool notify_only = false;  // SendNotifyMessage: nobody waits for the answer
    bool replied = false;      // ReplyMessage answered it before the procedure returned
    // A message from another program (through the host): hears the result once, when it is
    // answered, or 0 when it fails; taken out under the clock's lock by whoever ends the wait,
    // and called with no lock held.
    std::function<void(LRESULT result)> answered;
};

// The answer callback of a sent message that ends now (clock's lock held): it is taken out, so
// that it runs once, after the lock is let go.
inline std::function<void(LRESULT)> TakeAnswered(SentMessage& sent) {
    return std::exchange(sent.answered, nullptr);
}

struct QueueTimer {
    HWND window = nullptr;
    std::uintptr_t id = 0;
    UINT elapse_ms = 0;
    TIMERPROC procedure = nullptr;
    qvx::Nanos due{0};  // when its next WM_TIMER is due (clock time)
};

// What GetMessage and PeekMessage look for.
struct MessageFilter {
    HWND window = nullptr;      // nullptr: any; kThreadMessagesOnly: thread messages only
    std::vector<HWND> windows;  // a window given: it and its descendants
    UINT min = 0;
    UINT max = 0;
};

class ThreadQueue final : public MessageQueue {
  public:
    ThreadQueue(Process& process, DWORD thread_id);

    static std::shared_ptr<ThreadQueue> Current();  // the calling thread's, made on first use
    static std::shared_ptr<ThreadQueue> OfThread(DWORD thread_id);

    DWORD thread_id() const override { return thread_id_; }
    Process& process() const override { return process_; }
    qvx::Clock& clock() const { return clock_; }

    void AddPaint(HWND window) override;
    void RemovePaint(HWND window) override;
    void PostInput(const MSG& message) override;
    void PostKey(const MSG& message, char character) override;
    void ForgetWindow(HWND window) override;

    // The thread or its process ended: senders waiting on it fail, nothing more is queued.
    void End();
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    // --- Any thread --------------------------------------------------------------------------
    // FALSE when the queue has ended.
    bool Post(const MSG& message);
    void PostQuit(int exit_code);
    // Queues a message sent from another thread; false when the queue has ended.
    bool Send(const std::shared_ptr<SentMessage>& sent);
    void SetTimer(const QueueTimer& timer);
    bool KillTimer(HWND window, std::uintptr_t id);
    std::uintptr_t NewTimerId();
    bool HasTimer(HWND window, std::uintptr_t id);
    bool HasTimerProcedure(HWND window, std::uintptr_t id, TIMERPROC procedure);

    // --- The queue's own thread --------------------------------------------------------------
    // Runs the messages that other threads sent to this one, until none is left. Returns
    // whether it ran any.
    bool RunSentMessages();
    // Takes the next message that matches (remove: out of the queue). False when none waits.
    // Sent messages are not looked at here. *seen: the arrivals counted when it looked.
    bool Next(const MessageFilter& filter, bool remove, MSG* message, std::uint64_t* seen);
    // Waits until a sent message or anything else arrives after the look that counted `seen`,
    // or a timer of the filter falls due, or the deadline passes. False at the deadline.
    bool WaitForMessage(const MessageFilter& filter, std::uint64_t seen, qvx::Nanos deadline);
    bool HasSentLocked() const { return !sent_.empty(); }
    // Whether the thread has not looked for a message for `after` and does not wait for one
    // now (SMTO_ABORTIFHUNG).
    bool Hung(qvx::Nanos after) const;
    // Marks the thread as waiting for messages for as long as it lives: every wait that a
    // message ends (GetMessage, WaitMessage, MsgWaitForMultipleObjects, a sender's wait that
    // runs what is sent to it, a pump) holds one, so that a long wait is no hang. Waits nest
    // (a handler run inside one wait may wait again); the last one's end counts as a look.
    class WaitingForMessages {
      public:
        explicit WaitingForMessages(ThreadQueue& queue);
        ~WaitingForMessages();
        WaitingForMessages(const WaitingForMessages&) = delete;
        WaitingForMessages& operator=(const WaitingForMessages&) = delete;

      private:
        ThreadQueue& queue_;
    };
    // Under the clock's lock: whether a message of a kind in `mask` arrived since the last look
    // (new_only), or is in the queue.
    bool HasLocked(DWORD mask, bool new_only) const;
    DWORD StatusLocked() const;  // the QS_* bits of what is in the queue
    DWORD TakeNewBits(DWORD flags);
    // The earliest due time of a timer (kForever: none).
    qvx::Nanos NextTimerDueLocked(const MessageFilter& filter) const;
    // The character that a key message retrieved from input typed, 0 when unknown.
    char KeyCharacter(const MSG& message) const;

    // The sent messages being handled on this thread, innermost last (nullptr: a message sent
    // from this thread itself). Only this thread.
    std::vector<std::shared_ptr<SentMessage>>& handling() { return handling_; }
    LONG last_message_time = 0;  // only this thread
    POINT last_message_pos{};    // only this thread

  private:
    struct Input {
        MSG message;
        char character;
    };
    bool MatchesLocked(const MessageFilter& filter, HWND window, UINT message) const;
    void ArrivedLocked(DWORD bits);
    void RunOne(const std::shared_ptr<SentMessage>& sent);

    Process& process_;
    qvx::Clock& clock_;
    const DWORD thread_id_;
    std::atomic<bool> ended_{false};  // set under the clock's lock; read anywhere

    // Guarded by the clock's lock.
    std::deque<MSG> posted_;
    std::deque<Input> input_;
    std::vector<HWND> paint_;  // in the order they first asked
    std::vector<QueueTimer> timers_;
    std::deque<std::shared_ptr<SentMessage>> sent_;
    bool quit_ = false;
    int quit_code_ = 0;
    DWORD new_bits_ = 0;          // QS_* of what arrived since the thread last looked
    std::uint64_t arrivals_ = 0;  // counts everything that arrives, for the waits
    qvx::Nanos last_look_{0};     // when the thread last looked for a message
    int looking_ = 0;             // waits for messages now (WaitingForMessages, nested)
    std::uintptr_t next_timer_id_ = 1;
    std::deque<Input> recent_keys_;  // key messages retrieved lately, for TranslateMessage

    // Only the queue's own thread.
    std::vector<std::shared_ptr<SentMessage>> handling_;
};

// The window procedure of a window of the calling thread, with the thread's WH_CALLWNDPROC
// hooks first (hooks.cpp). 0 with ERROR_INVALID_WINDOW_HANDLE, and *found false (may be null),
// when the window is gone.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                            bool* found = nullptr);
// The WH_CALLWNDPROC hooks of the calling thread for a message sent to one of its windows.
void CallSendHooks(CWPSTRUCT* call);
// The WH_GETMESSAGE hooks of the calling thread for a message being returned.
void CallGetMessageHooks(MSG* message, UINT remove);
// The process's hooks go with it.
void ForgetProcessHooks(DWORD process_id);

}  // namespace win::ui
