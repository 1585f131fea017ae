// Each thread's message queue: made on first use, bound to the thread's process, ended with the
// thread or with the process, and what GetMessage takes out of it in the platform's order.
#include "platform/ui/message_queue.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/ui/message_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"

namespace win::ui {
namespace {

// How many retrieved key messages keep their characters for TranslateMessage.
constexpr std::size_t kRecentKeys = 8;

// Sorts an input message into the one QS_* bit it sets. WM_KEYDOWN through WM_SYSKEYUP gives
// QS_KEY, and that range also takes in WM_CHAR. WM_MOUSEMOVE gives QS_MOUSEMOVE. Any other
// message, whatever it is, counts as QS_MOUSEBUTTON.
DWORD InputBits(UINT message) {
    if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) return QS_KEY;
    if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
    return QS_MOUSEBUTTON;
}

// The queues of the OS process's threads by thread id (a thread bound to several processes in
// turn has the latest).
struct Registry {
    std::mutex mutex;
    // Weak pointers, so the registry never keeps a queue alive. An entry whose queue died or ended
    // reads as no queue in OfThread.
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> by_thread;  // guarded by mutex
};
Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every thread's end
    return *registry;
}

// A process's queues, ended with it (after its threads were joined, so only the queues of the
// threads it did not start are left: the test's main thread, the program's main thread).
class ProcessQueues final : public ProcessAttachment {
  public:
    explicit ProcessQueues(DWORD process_id) : process_id_(process_id) {}
    void Add(const std::shared_ptr<ThreadQueue>& queue) {
        std::lock_guard held(mutex_);
        // Each Add first prunes the entries of threads whose queues are already gone, so a process
        // that runs many short threads keeps a short list.
        std::erase_if(queues_, [](const auto& weak) { return weak.expired(); });
        queues_.push_back(queue);
    }
    void ProcessEnding() override {
        // The list is taken out under the lock and the queues are ended after the lock is let go.
        // End takes the clock's and the registry's locks and calls other programs' answer
        // callbacks.
        std::vector<std::weak_ptr<ThreadQueue>> queues;
        {
            std::lock_guard held(mutex_);
            queues.swap(queues_);
        }
        for (const auto& weak : queues)
            if (auto queue = weak.lock()) queue->End();
        ForgetProcessHooks(process_id_);
    }

  private:
    const DWORD process_id_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<ThreadQueue>> queues_;  // guarded by mutex_
};
// Only the address of this byte is used, as the key under which the process keeps its
// ProcessQueues; the static_cast in Current relies on nothing else being stored under it.
const char kProcessQueuesKey = 0;

// The calling thread's queues, one per process it was bound to while it asked; they end with
// the thread.
struct ThreadQueues {
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    bool end_registered = false;
    void EndAll() {
        // The list is moved out before any queue is ended, so whatever End runs sees this thread
        // with no queues. A second call (the destructor after the AtThreadEnd callback) finds
        // nothing left to end. The clear gives the moved-from vector a known empty state.
        auto ending = std::move(queues);
        queues.clear();
        for (const auto& queue : ending)
            queue->End();
    }
    ~ThreadQueues() { EndAll(); }
};
thread_local ThreadQueues thread_queues;

}  // namespace

// --- Making and ending ------------------------------------------------------------------------

ThreadQueue::ThreadQueue(Process& process, DWORD thread_id)
    : process_(process), clock_(process.clock()), thread_id_(thread_id), last_look_(clock_.now()) {}

std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
    Process& process = Process::Current();
    auto& mine = thread_queues.queues;
    // An ended queue belongs to a process that is gone: never look at its process again.
    std::erase_if(mine, [](const auto& queue) { return queue->ended(); });
    // One queue per process the thread is bound to, matched by the Process object's address.
    for (const auto& queue : mine)
        if (&queue->process() == &process) return queue;

    auto queue = std::make_shared<ThreadQueue>(process, GetCurrentThreadId());
    mine.push_back(queue);
    // The thread-end callback is registered once per thread, however many processes' queues the
    // thread gains.
    if (!thread_queues.end_registered) {
        thread_queues.end_registered = true;
        AtThreadEnd([] { thread_queues.EndAll(); });
    }
    // The same key gives every queue of this process the same ProcessQueues, which is made by the
    // lambda.
    auto attachment = process.Attachment(
        &kProcessQueuesKey, [&] { return std::make_shared<ProcessQueues>(process.id()); });
    static_cast<ProcessQueues&>(*attachment).Add(queue);
    Registry& registry = TheRegistry();
    std::lock_guard held(registry.mutex);
    // The latest queue wins. A thread bound to another process replaces its entry, and End of the
    // older queue leaves the newer entry in place.
    registry.by_thread[queue->thread_id()] = queue;
    return queue;
}

std::shared_ptr<ThreadQueue> ThreadQueue::OfThread(DWORD thread_id) {
    Registry& registry = TheRegistry();
    std::lock_guard held(registry.mutex);
    const auto found = registry.by_thread.find(thread_id);
    if (found == registry.by_thread.end()) return nullptr;
    auto queue = found->second.lock();
    // A queue that has ended but is still held elsewhere reads as no queue.
    if (queue == nullptr || queue->ended()) return nullptr;
    return queue;
}

std::shared_ptr<MessageQueue> MessageQueue::ForCurrentThread() {
    return ThreadQueue::Current();
}

std::shared_ptr<MessageQueue> MessageQueue::ForThread(DWORD thread_id) {
    return ThreadQueue::OfThread(thread_id);
}

void ThreadQueue::End() {
    // This check is cheap and takes no lock. The exchange under the lock below makes sure that
    // only one caller fails the senders and clears the queue.
    if (ended()) return;
    std::vector<std::function<void(LRESULT)>> answers;  // of other programs' messages
    {
        auto held = clock_.lock();
        if (ended_.exchange(true, std::memory_order_acq_rel)) return;
        // Whoever waits on a message sent here hears that the window's thread is gone.
        for (const auto& sent : sent_) {
            sent->state = SentMessage::State::kFailed;
            sent->error = ERROR_INVALID_WINDOW_HANDLE;
            if (auto done = TakeAnswered(*sent)) answers.push_back(std::move(done));
        }
        sent_.clear();
        posted_.clear();
        input_.clear();
        paint_.clear();
        timers_.clear();
        // Counting an arrival, together with the ended() test in the wait's predicate, lets a
        // thread blocked in WaitForMessage see the change and return.
        ++arrivals_;
    }
    clock_.notify();
    // Each callback gets 0 and runs after the lock is let go, as TakeAnswered requires.
    for (auto& answer : answers)
        answer(0);
    Registry& registry = TheRegistry();
    std::lock_guard held(registry.mutex);
    const auto found = registry.by_thread.find(thread_id_);
    if (found != registry.by_thread.end()) {
        const auto queue = found->second.lock();
        // The entry is erased only when it is this queue or dead. If the thread id now maps to a
        // newer queue of another process, that entry stays.
        if (queue == nullptr || queue.get() == this) registry.by_thread.erase(found);
    }
}

// --- Queuing (any thread) ---------------------------------------------------------------------

void ThreadQueue::ArrivedLocked(DWORD bits) {
    // new_bits_ feeds the tests for what is new since the last look. arrivals_ ends the waits,
    // whose predicates compare it with the count taken at their look.
    new_bits_ |= bits;
    ++arrivals_;
}

bool ThreadQueue::Post(const MSG& message) {
    {
        auto held = clock_.lock();
        // False lets the caller report a post to a thread whose queue is gone.
        if (ended()) return false;
        posted_.push_back(message);
        ArrivedLocked(QS_POSTMESSAGE);
    }
    clock_.notify();
    return true;
}

void ThreadQueue::PostQuit(int exit_code) {
    clock_.update([&] {
        // Only a flag and one code are kept. A second PostQuit before WM_QUIT is taken overwrites
        // the first code, and Next builds the message from them.
        quit_ = true;
        quit_code_ = exit_code;
        ArrivedLocked(QS_POSTMESSAGE);
    });
}

void ThreadQueue::PostInput(const MSG& message) {
    // Input with no typed character is stored with 0, which KeyCharacter also returns for an
    // unknown key.
    PostKey(message, 0);
}

void ThreadQueue::PostKey(const MSG& message, char character) {
    {
        auto held = clock_.lock();
        if (ended()) return;
        input_.push_back({message, character});
        ArrivedLocked(InputBits(message.message));
    }
    clock_.notify();
}

bool ThreadQueue::Send(const std::shared_ptr<SentMessage>& sent) {
    {
        auto held = clock_.lock();
        if (ended()) return false;
        sent_.push_back(sent);
        ArrivedLocked(QS_SENDMESSAGE);
    }
    clock_.notify();
    return true;
}

void ThreadQueue::AddPaint(HWND window) {
    {
        auto held = clock_.lock();
        // A window waits to be painted at most once. A repeated request changes neither the list
        // nor the arrivals.
        if (ended() || std::find(paint_.begin(), paint_.end(), window) != paint_.end()) return;
        paint_.push_back(window);
        ArrivedLocked(QS_PAINT);
    }
    clock_.notify();
}

void ThreadQueue::RemovePaint(HWND window) {
    // Removal is not counted as an arrival, so it wakes no wait.
    auto held = clock_.lock();
    std::erase(paint_, window);
}

void ThreadQueue::ForgetWindow(HWND window) {
    std::vector<std::function<void(LRESULT)>> answers;  // of other programs' messages
    {
        auto held = clock_.lock();
        // Drops every queued item aimed at the window: posted messages, input, its paint entry and
        // its timers.
        std::erase_if(posted_, [&](const MSG& message) { return message.hwnd == window; });
        std::erase_if(input_, [&](const Input& input) { return input.message.hwnd == window; });
        std::erase(paint_, window);
        std::erase_if(timers_, [&](const QueueTimer& timer) { return timer.window == window; });
        // Senders still waiting on the window hear that it is gone.
        std::erase_if(sent_, [&](const std::shared_ptr<SentMessage>& sent) {
            if (sent->window != window) return false;
            sent->state = SentMessage::State::kFailed;
            sent->error = ERROR_INVALID_WINDOW_HANDLE;
            if (auto done = TakeAnswered(*sent)) answers.push_back(std::move(done));
            return true;
        });
    }
    clock_.notify();
    for (auto& answer : answers)
        answer(0);
}

// --- Timers -----------------------------------------------------------------------------------

void ThreadQueue::SetTimer(const QueueTimer& timer) {
    // The same window and id replace the existing timer, due time and all. Counting an arrival
    // ends a wait in progress, so WaitForMessage takes the new timer's due time into its deadline
    // on its next call.
    clock_.update([&] {
        const auto found = std::find_if(timers_.begin(), timers_.end(), [&](const QueueTimer& t) {
            return t.window == timer.window && t.id == timer.id;
        });
        if (found != timers_.end())
            *found = timer;
        else
            timers_.push_back(timer);
        ++arrivals_;
    });
}

bool ThreadQueue::KillTimer(HWND window, std::uintptr_t id) {
    auto held = clock_.lock();
    // True when such a timer was there. SetTimer keeps window and id unique, so the count removed
    // is 0 or 1.
    return std::erase_if(timers_, [&](const QueueTimer& timer) {
               return timer.window == window && timer.id == id;
           }) > 0;
}

std::uintptr_t ThreadQueue::NewTimerId() {
    auto held = clock_.lock();
    // Window-less timer ids run from 1 to 0x7FFF and wrap: after 0x7FFF is handed out, the next
    // one is 1. An id held by a window-less timer is skipped. The same id on a window's timer is
    // no clash.
    for (;;) {
        const std::uintptr_t id = next_timer_id_++;
        if (next_timer_id_ > 0x7FFF) next_timer_id_ = 1;
        const bool taken = std::any_of(timers_.begin(), timers_.end(), [&](const QueueTimer& t) {
            return t.window == nullptr && t.id == id;
        });
        if (!taken) return id;
    }
}

bool ThreadQueue::HasTimer(HWND window, std::uintptr_t id) {
    auto held = clock_.lock();
    return std::any_of(timers_.begin(), timers_.end(), [&](const QueueTimer& timer) {
        return timer.window == window && timer.id == id;
    });
}

bool ThreadQueue::HasTimerProcedure(HWND window, std::uintptr_t id, TIMERPROC procedure) {
    auto held = clock_.lock();
    return std::any_of(timers_.begin(), timers_.end(), [&](const QueueTimer& timer) {
        return timer.window == window && timer.id == id && timer.procedure == procedure;
    });
}

qvx::Nanos ThreadQueue::NextTimerDueLocked(const MessageFilter& filter) const {
    // Only timers that the filter lets through count, so a filtered wait is not woken by other
    // windows' timers.
    qvx::Nanos earliest = qvx::kForever;
    for (const QueueTimer& timer : timers_)
        if (MatchesLocked(filter, timer.window, WM_TIMER)) earliest = std::min(earliest, timer.due);
    return earliest;
}

// --- What the queue's thread takes ------------------------------------------------------------

bool ThreadQueue::MatchesLocked(const MessageFilter& filter, HWND window, UINT message) const {
    // min and max both 0 mean any message. Otherwise the range is inclusive: min = max = WM_TIMER
    // takes only WM_TIMER.
    if ((filter.min != 0 || filter.max != 0) && (message < filter.min || message > filter.max))
        return false;
    if (filter.window == nullptr) return true;
    // The thread-only filter takes only messages with no window. A named window takes only the
    // windows in the filter's list.
    if (filter.window == kThreadMessagesOnly) return window == nullptr;
    return std::find(filter.windows.begin(), filter.windows.end(), window) != filter.windows.end();
}

DWORD ThreadQueue::StatusLocked() const {
    DWORD bits = 0;
    // A pending quit counts as posted, so QS_POSTMESSAGE is set even when only the quit is left.
    if (!posted_.empty() || quit_) bits |= QS_POSTMESSAGE;
    for (const Input& input : input_)
        bits |= InputBits(input.message.message);
    if (!paint_.empty()) bits |= QS_PAINT;
    if (!sent_.empty()) bits |= QS_SENDMESSAGE;
    const qvx::Nanos now = clock_.now();
    // A timer shows in the status only once it is due.
    for (const QueueTimer& timer : timers_)
        if (timer.due <= now) bits |= QS_TIMER;
    return bits;
}

bool ThreadQueue::HasLocked(DWORD mask, bool new_only) const {
    const DWORD present = StatusLocked();
    // A timer that fell due is new until its WM_TIMER is made.
    const DWORD bits = new_only ? (present & (new_bits_ | QS_TIMER)) : present;
    return (bits & mask) != 0;
}

DWORD ThreadQueue::TakeNewBits(DWORD flags) {
    auto held = clock_.lock();
    const DWORD present = StatusLocked();
    // The result has GetQueueStatus's form: what is queued in the high word, what is new in the
    // low word. Example: a post waits and a key arrived since the last look, with flags 0x9. Then
    // present = 0x9 and changed = 0x1, giving 0x00090001. Clearing new_bits_ means the next call
    // reports nothing new.
    const DWORD changed = present & (new_bits_ | QS_TIMER);
    new_bits_ = 0;
    return ((present & flags) << 16) | (changed & flags);
}

bool ThreadQueue::Next(const MessageFilter& filter, bool remove, MSG* message,
                       std::uint64_t* seen) {
    // *seen is taken under the same lock as the look. Anything that arrives after it makes
    // arrivals_ != seen in WaitForMessage, so no arrival falls between the look and the wait.
    auto held = clock_.lock();
    *seen = arrivals_;
    new_bits_ = 0;
    const qvx::Nanos now = clock_.now();
    last_look_ = now;
    const DWORD now_ms = clock_.tick_count_ms();
    // Posted messages first, then the quit request once none is left.
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (!MatchesLocked(filter, it->hwnd, it->message)) continue;
        *message = *it;
        // The message is erased after it is copied, and the function returns at once, so the
        // invalidated iterator is never used again.
        if (remove) posted_.erase(it);
        return true;
    }
    // The quit waits until posted_ is empty, even of messages that this filter skips.
    if (quit_ && posted_.empty()) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, now_ms, {}};
        if (remove) quit_ = false;
        return true;
    }
    for (auto it = input_.begin(); it != input_.end(); ++it) {
        if (!MatchesLocked(filter, it->message.hwnd, it->message.message)) continue;
        *message = it->message;
        if (remove) {
            // Only key-downs taken out with remove are kept, and only the last kRecentKeys of
            // them: the ninth one pushes out the first.
            if (it->message.message == WM_KEYDOWN || it->message.message == WM_SYSKEYDOWN) {
                recent_keys_.push_back(*it);
                if (recent_keys_.size() > kRecentKeys) recent_keys_.pop_front();
            }
            input_.erase(it);
        }
        return true;
    }
    // Painting and timers come only when nothing else waits; they stay until the window is
    // painted, or until the timer's next period.
    for (HWND window : paint_) {
        // WM_PAINT is never removed here, even with remove. The window leaves paint_ only through
        // RemovePaint or ForgetWindow.
        if (!MatchesLocked(filter, window, WM_PAINT)) continue;
        *message = MSG{window, WM_PAINT, 0, 0, now_ms, last_message_pos};
        return true;
    }
    QueueTimer* due = nullptr;
    // Picks the matching due timer with the earliest due time. On a tie, the one first in timers_
    // wins.
    for (QueueTimer& timer : timers_)
        if (timer.due <= now && MatchesLocked(filter, timer.window, WM_TIMER) &&
            (due == nullptr || timer.due < due->due))
            due = &timer;
    // A timer's WM_TIMER carries its id in wParam and its procedure in lParam.
    if (due != nullptr) {
        *message =
            MSG{due->window, WM_TIMER,        due->id, reinterpret_cast<LPARAM>(due->procedure),
                now_ms,      last_message_pos};
        // The next period counts from now: a thread that was busy gets one WM_TIMER, not the
        // ones it missed.
        if (remove) due->due = now + std::chrono::milliseconds(due->elapse_ms);
        return true;
    }
    return false;
}

bool ThreadQueue::WaitForMessage(const MessageFilter& filter, std::uint64_t seen,
                                 qvx::Nanos deadline) {
    // The timer's due time is read under the lock before waiting, so the wait ends at whichever
    // comes first, the caller's deadline or the timer.
    qvx::Nanos timer_due = qvx::kForever;
    {
        auto held = clock_.lock();
        timer_due = NextTimerDueLocked(filter);
    }
    // The thread counts as looking for the whole wait, so Hung does not report it.
    const WaitingForMessages waiting(*this);
    const bool ready = clock_.wait_until(
        std::min(deadline, timer_due),
        [&] {
            // sent_ is tested on its own as well as arrivals_, so a sent message that is still
            // queued ends the wait.
            return arrivals_ != seen || !sent_.empty() || ended() ||
                   NextTimerDueLocked(filter) <= clock_.now();
        },
        "GetMessage");
    // Waking at a timer's due time, before the caller's deadline, still returns true so the caller
    // looks again. False comes only once the deadline has passed with nothing arrived.
    return ready || clock_.now() < deadline;
}

ThreadQueue::WaitingForMessages::WaitingForMessages(ThreadQueue& queue) : queue_(queue) {
    auto held = queue_.clock_.lock();
    ++queue_.looking_;
}

ThreadQueue::WaitingForMessages::~WaitingForMessages() {
    auto held = queue_.clock_.lock();
    --queue_.looking_;
    queue_.last_look_ = queue_.clock_.now();
}

bool ThreadQueue::Hung(qvx::Nanos after) const {
    auto held = clock_.lock();
    // Example: with after = 5 s, no wait in progress and the last look 6 s ago, the result is
    // true.
    return looking_ == 0 && clock_.now() - last_look_ >= after;
}

char ThreadQueue::KeyCharacter(const MSG& message) const {
    // Window, message, wParam, lParam and time must all match, which picks the key-down that this
    // MSG was copied from.
    auto held = clock_.lock();
    for (const Input& key : recent_keys_)
        if (key.message.hwnd == message.hwnd && key.message.message == message.message &&
            key.message.wParam == message.wParam && key.message.lParam == message.lParam &&
            key.message.time == message.time)
            return key.character;
    return 0;
}

// --- Sent messages ----------------------------------------------------------------------------

bool ThreadQueue::RunSentMessages() {
    bool ran = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            // Each message is popped and marked kRunning under the lock, then run without it, so
            // the procedure can send, post or wait. Messages that arrive while it runs are taken
            // on a later turn of the loop.
            auto held = clock_.lock();
            if (sent_.empty()) return ran;
            sent = sent_.front();
            sent_.pop_front();
            sent->state = SentMessage::State::kRunning;
        }
        RunOne(sent);
        ran = true;
    }
}

void ThreadQueue::RunOne(const std::shared_ptr<SentMessage>& sent) {
    // Answers the sender however the procedure ends (ExitThread unwinds through here).
    struct Answer {
        ThreadQueue& queue;
        const std::shared_ptr<SentMessage>& sent;
        LRESULT result = 0;
        bool returned = false;
        ~Answer() {
            queue.handling_.pop_back();
            std::function<void(LRESULT)> done;
            queue.clock_.update([&] {
                // When the message was already settled elsewhere, nothing more is done.
                if (sent->state != SentMessage::State::kRunning) return;
                // A procedure that returned answers with its result. A gone window or an unwinding
                // exit fails with ERROR_INVALID_WINDOW_HANDLE, and the callback gets 0.
                sent->state =
                    returned ? SentMessage::State::kAnswered : SentMessage::State::kFailed;
                sent->result = result;
                if (!returned) sent->error = ERROR_INVALID_WINDOW_HANDLE;
                done = TakeAnswered(*sent);
            });
            if (done) done(returned ? result : 0);
        }
    } answer{*this, sent};
    // Innermost last; the Answer destructor pops it before the sender is answered.
    handling_.push_back(sent);
    bool found = false;
    answer.result =
        CallWindowProcedure(sent->window, sent->message, sent->wparam, sent->lparam, &found);
    // Set only after CallWindowProcedure returns, so an unwinding exit leaves returned false.
    answer.returned = found;
}

}  // namespace win::ui
