// Real and virtual clocks, and the threads that take part in them.
#include "platform/base/clock.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/futex.h"

namespace qvx {

// --- ClockThread ---------------------------------------------------------------------------

ClockThread& ClockThread::operator=(ClockThread&& other) noexcept {
    // join runs first because assigning to a std::thread that is still joinable calls
    // std::terminate.
    if (this != &other) {
        join();
        clock_ = other.clock_;
        thread_ = std::move(other.thread_);
        state_ = std::move(other.state_);
        name_ = std::move(other.name_);
    }
    return *this;
}

void ClockThread::join() {
    if (!thread_.joinable()) return;
    const std::string what = "join " + name_;
    // A wait ended by a reported deadlock returns false; the thread may still finish once it
    // runs again, and std::thread::join must not block while this thread holds the clock.
    while (!clock_->wait_until(
        kForever, [this] { return state_->finished; }, what.c_str())) {
    }
    // Under the virtual clock, thread_exited takes only the clock's lock and does not need a turn,
    // so this join finishes while the caller keeps its turn.
    thread_.join();
}

bool ClockThread::finished() const {
    // A ClockThread that has no state, such as a moved-from one, counts as finished.
    if (!state_) return true;
    // finished is written under the clock's lock through update, so it is read under that lock
    // too.
    auto held = clock_->lock();
    return state_->finished;
}

ClockThread Clock::start_thread(std::string name, std::function<void()> body) {
    auto state = std::make_shared<ClockThread::State>();
    // The participant is registered on the starting thread before the std::thread exists, so it is
    // known before the new thread can run. The token carries it to that thread.
    void* token = thread_created(name);
    std::thread thread([this, state, token, body = std::move(body)] {
        // Under the virtual clock this blocks until the new thread is given a turn.
        thread_entered(token);
        body();
        update([&] { state->finished = true; });
        // After this call the participant is gone, so nothing may use the clock's turn from this
        // thread afterwards.
        thread_exited(token);
    });
    // The state is shared between the running lambda and the handle, so the finished flag outlives
    // either of them.
    return ClockThread(this, std::move(thread), std::move(state), std::move(name));
}

// --- ScopedBlockingHook --------------------------------------------------------------------

namespace {
// The innermost hook of this thread. Hooks nest through outer_ and must be destroyed in reverse
// order on the thread that made them.
thread_local ScopedBlockingHook* tls_blocking_hook = nullptr;
}  // namespace

ScopedBlockingHook::ScopedBlockingHook(std::function<void()> about_to_block)
    : about_to_block_(std::move(about_to_block)), outer_(tls_blocking_hook) {
    tls_blocking_hook = this;
}

ScopedBlockingHook::~ScopedBlockingHook() {
    tls_blocking_hook = outer_;
}

// Only the innermost hook counts: an unfired outer hook does not arm a wait.
bool ScopedBlockingHook::Armed() {
    return tls_blocking_hook != nullptr && !tls_blocking_hook->fired_;
}

void ScopedBlockingHook::Fire() {
    ScopedBlockingHook* hook = tls_blocking_hook;
    if (hook == nullptr || hook->fired_) return;
    // fired_ is set before the callback runs, so a wait inside the callback sees the hook as
    // unarmed and blocks normally. Each hook fires at most once.
    hook->fired_ = true;
    if (hook->about_to_block_) hook->about_to_block_();
}

// --- RealClock -----------------------------------------------------------------------------

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochSystemTime = 116444736000000000;

// Deadlines further away than this are waited for as if they were never reached; it keeps the
// conversion to the steady clock's time points from overflowing.
constexpr Nanos kLongestTimedWait = std::chrono::hours(24 * 365 * 100);

}  // namespace

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

Nanos RealClock::now() const {
    return std::chrono::steady_clock::now() - start_;
}

// Converts to 100-ns units counted from 1601. One second after the Unix epoch gives
// 116444736000000000 + 10000000.
std::int64_t RealClock::system_time() const {
    const auto since_unix = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return kUnixEpochSystemTime + since_unix.count() / 100;
}

void RealClock::notify(WaitChannel& channel) {
    channel.notifications_.fetch_add(1);
    // The futex syscall is skipped when no waiter is counted as sleeping.
    if (channel.sleepers_.load() != 0) FutexWakeAll(channel.notifications_);
}

// A waiter reads the notification count under the lock, after ready() said no; a change made
// after that (under the lock, so after the waiter released it) is notified after it, so the count
// no longer matches and the sleep ends at once, or the waiter already sleeps and is counted.
bool RealClock::wait_until(WaitChannel& channel, Nanos deadline, FunctionRef<bool()> ready,
                           const char* /*what*/) {
    std::optional<std::chrono::steady_clock::time_point> until;
    // Deadlines at or beyond the limit, kForever among them, leave until empty, so the futex wait
    // has no timeout.
    if (deadline < kLongestTimedWait) until = start_ + deadline;
    auto held = lock();
    for (;;) {
        if (ready()) return true;
        // The deadline is checked again against the steady clock on each pass, since FutexWait can
        // return before it for other reasons.
        if (until && std::chrono::steady_clock::now() >= *until) return false;
        if (ScopedBlockingHook::Armed()) {
            held.unlock();
            ScopedBlockingHook::Fire();
            held.lock();
            continue;  // the hook may have changed what ready() reads
        }
        // Read under the lock; FutexWait returns at once if notifications_ no longer equals seen.
        const std::uint32_t seen = channel.notifications_.load();
        channel.sleepers_.fetch_add(1);
        held.unlock();
        FutexWait(channel.notifications_, seen, until);
        channel.sleepers_.fetch_sub(1);
        // Relocks and loops, so ready and the deadline are checked again after every wake.
        held.lock();
    }
}

// --- VirtualClock --------------------------------------------------------------------------

struct VirtualClock::Participant {
    // Runnable means created but not yet given a turn, Running means it holds the turn, and
    // Waiting means it is parked in wait_until with a deadline and a ready test.
    enum class Status { Runnable, Running, Waiting };

    std::uint64_t id = 0;
    std::string name;
    Status status = Status::Runnable;
    Nanos deadline = kForever;
    // Points at a FunctionRef on the waiting thread's stack. It is set only while that thread is
    // Waiting and is cleared once it runs again.
    const FunctionRef<bool()>* ready = nullptr;
    const char* what = "";
    bool released = false;  // its wait was ended by a reported deadlock
    std::condition_variable turn;
};

struct VirtualClock::State {
    // Atomic so that now() can read it without the lock; it is stored only in hand_off, under the
    // lock.
    std::atomic<std::int64_t> now_ns{0};
    std::int64_t start_system_time = 0;
    std::vector<std::unique_ptr<Participant>> participants;  // in id order
    // The one participant that holds the turn, or nullptr when none does.
    Participant* running = nullptr;
    std::uint64_t next_id = 1;
    std::condition_variable external;
    DeadlockHandler deadlock_handler;
};

namespace {

// Per thread: which clock and participant this thread is, which lets self() tell participant
// threads from outside threads.
struct Binding {
    const void* clock = nullptr;
    void* participant = nullptr;
};
thread_local Binding tls_binding;

void DefaultDeadlockHandler(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    // A handler set through set_deadlock_handler may return instead, and the waiting threads are
    // then released with false.
    std::abort();
}

}  // namespace

VirtualClock::VirtualClock(std::int64_t start_system_time) : state_(std::make_unique<State>()) {
    state_->start_system_time = start_system_time;
    state_->deadlock_handler = DefaultDeadlockHandler;
    auto main = std::make_unique<Participant>();
    main->id = state_->next_id++;
    main->name = "main";
    main->status = Participant::Status::Running;
    state_->running = main.get();
    // The constructing thread becomes participant "main" and holds the turn from the start.
    tls_binding = {this, main.get()};
    state_->participants.push_back(std::move(main));
}

VirtualClock::~VirtualClock() {
    auto held = lock();
    // Only "main" may remain; any other participant still registered aborts the process.
    if (state_->participants.size() != 1) {
        std::fprintf(stderr, "virtual clock destroyed while %zu of its threads still run\n",
                     state_->participants.size() - 1);
        std::abort();
    }
    // The binding is cleared only when this thread is bound to this clock.
    if (tls_binding.clock == this) tls_binding = {};
}

Nanos VirtualClock::now() const {
    return Nanos(state_->now_ns.load(std::memory_order_acquire));
}

std::int64_t VirtualClock::system_time() const {
    // Virtual system time advances with virtual time: 1 s of now() adds 10,000,000 units.
    return state_->start_system_time + now().count() / 100;
}

void VirtualClock::notify() {
    // Wakes only waiters outside the clock. Participants are checked again whenever the turn is
    // handed off.
    state_->external.notify_all();
}

void VirtualClock::set_deadlock_handler(DeadlockHandler handler) {
    auto held = lock();
    state_->deadlock_handler = std::move(handler);
}

VirtualClock::Participant* VirtualClock::self() const {
    return tls_binding.clock == this ? static_cast<Participant*>(tls_binding.participant) : nullptr;
}

bool VirtualClock::wait_until(Nanos deadline, FunctionRef<bool()> ready, const char* what) {
    auto held = lock();
    Participant* me = self();
    if (me == nullptr) return wait_external(held, deadline, ready);
    assert(state_->running == me && "a thread of the virtual clock ran without its turn");
    if (ready()) return true;
    // A deadline already reached returns false without giving up the turn; virtual time only moves
    // in hand_off.
    if (deadline <= now()) return false;
    if (ScopedBlockingHook::Armed()) {
        // This thread keeps its turn meanwhile: no other thread of the clock runs.
        held.unlock();
        ScopedBlockingHook::Fire();
        held.lock();
        if (ready()) return true;
        if (deadline <= now()) return false;
    }

    me->status = Participant::Status::Waiting;
    me->deadline = deadline;
    // Recorded so that pick_runnable, running on another thread under the lock, can call this
    // thread's ready test while it sleeps.
    me->ready = &ready;
    me->what = what;
    hand_off(held, me);
    me->turn.wait(held, [&] { return state_->running == me; });
    me->status = Participant::Status::Running;
    me->ready = nullptr;
    if (me->released) {
        me->released = false;
        return false;
    }
    // Woken either because ready() held or because the deadline was reached, so ready() is asked
    // once more. A thread woken at its 10 ms deadline returns whatever ready() says then.
    return ready();
}

bool VirtualClock::wait_external(std::unique_lock<std::mutex>& held, Nanos deadline,
                                 FunctionRef<bool()> ready) {
    for (;;) {
        if (ready()) return true;
        // The deadline is in virtual time. Outside waiters are woken by notify() and by hand_off
        // whenever it advances time.
        if (deadline <= now()) return false;
        if (ScopedBlockingHook::Armed()) {
            held.unlock();
            ScopedBlockingHook::Fire();
            held.lock();
            continue;
        }
        state_->external.wait(held);
    }
}

// Scans each participant at most once, starting after from's id. With ids 1, 2, 3 and from = 2 the
// order is 3, 1, 2, and a null from starts at the lowest id.
VirtualClock::Participant* VirtualClock::pick_runnable(const Participant* from) {
    auto& all = state_->participants;
    const std::uint64_t from_id = from ? from->id : 0;
    // Round robin: the first candidate after the thread that hands over, wrapping to it last.
    auto start = std::find_if(all.begin(), all.end(), [&](auto& p) { return p->id > from_id; });
    const std::size_t first = static_cast<std::size_t>(start - all.begin());
    for (std::size_t k = 0; k < all.size(); ++k) {
        Participant* p = all[(first + k) % all.size()].get();
        switch (p->status) {
            case Participant::Status::Runnable:
                return p;
            case Participant::Status::Running:
                break;
            case Participant::Status::Waiting:
                // A waiter is eligible if it was released, its deadline has been reached, or its
                // ready test now holds; that test runs here on the handing thread.
                if (p->released || p->deadline <= now() || (*p->ready)()) return p;
                break;
        }
    }
    return nullptr;
}

void VirtualClock::hand_off(std::unique_lock<std::mutex>& held, const Participant* from) {
    for (;;) {
        if (Participant* next = pick_runnable(from)) {
            // The turn is assigned before the notify, so the chosen thread's wait predicate
            // already holds when it wakes.
            state_->running = next;
            next->turn.notify_one();
            return;
        }
        Nanos earliest = kForever;
        bool anyone_waits = false;
        for (auto& p : state_->participants) {
            if (p->status != Participant::Status::Waiting) continue;
            anyone_waits = true;
            earliest = std::min(earliest, p->deadline);
        }
        if (!anyone_waits) {
            // Nothing runs or waits, so no one holds the turn; the next thread_created hands it
            // out.
            state_->running = nullptr;
            return;
        }
        if (earliest == kForever) {
            // Every participant waits with no deadline. After the report the waiters are marked
            // released, so the next pick returns one of them.
            report_deadlock(held);
            continue;
        }
        // Time jumps to the earliest deadline without any real sleep. With waits ending at 5 ms
        // and 20 ms and now at 0, now becomes 5 ms and the next pass picks the 5 ms waiter.
        state_->now_ns.store(earliest.count(), std::memory_order_release);
        state_->external.notify_all();
    }
}

void VirtualClock::report_deadlock(std::unique_lock<std::mutex>& held) {
    std::string report = "virtual clock: deadlock at " + std::to_string(now().count() / 1000000) +
                         " ms; every thread waits:";
    for (auto& p : state_->participants) {
        report += "\n  thread '" + p->name + "' waits on '" + p->what + "'";
    }
    DeadlockHandler handler = state_->deadlock_handler;
    // The handler runs without the lock, so a handler that calls into the clock does not block on
    // the non-recursive mutex.
    held.unlock();
    handler(report);
    held.lock();
    for (auto& p : state_->participants) {
        // Consumed in wait_until, where a released wait returns false.
        if (p->status == Participant::Status::Waiting) p->released = true;
    }
}

void* VirtualClock::thread_created(const std::string& name) {
    auto held = lock();
    auto p = std::make_unique<Participant>();
    p->id = state_->next_id++;
    p->name = name;
    p->status = Participant::Status::Runnable;
    Participant* raw = p.get();
    state_->participants.push_back(std::move(p));
    // When no thread holds the turn, hand_off assigns it right away, and that may pick a
    // participant other than the new one.
    if (state_->running == nullptr) hand_off(held, nullptr);
    return raw;
}

void VirtualClock::thread_entered(void* token) {
    auto* me = static_cast<Participant*>(token);
    auto held = lock();
    // The binding is set before waiting, so self() resolves inside the thread's body.
    tls_binding = {this, me};
    me->turn.wait(held, [&] { return state_->running == me; });
    me->status = Participant::Status::Running;
}

void VirtualClock::thread_exited(void* token) {
    auto* me = static_cast<Participant*>(token);
    auto held = lock();
    tls_binding = {};
    auto& all = state_->participants;
    const auto it = std::find_if(all.begin(), all.end(), [&](auto& p) { return p.get() == me; });
    // The participant is kept alive until the function returns, so hand_off can still read its id
    // as the starting point of the round robin.
    std::unique_ptr<Participant> gone = std::move(*it);
    all.erase(it);
    // Only a thread that holds the turn passes it on when it exits.
    if (state_->running == me) hand_off(held, gone.get());
}

}  // namespace qvx
