// The one clock through which every wait, sleep, time-out, timer and deferred call goes: a real
// clock for the host, and a virtual clock for tests on which time moves only when every thread
// taking part in it waits, and then jumps to the next deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/function_ref.h"
#include "platform/base/wait_channel.h"

namespace qvx {

using Nanos = std::chrono::nanoseconds;
inline constexpr Nanos kForever = Nanos::max();

// A + b that stays at kForever instead of overflowing.
constexpr Nanos DeadlineAfter(Nanos now, Nanos timeout) {
    return timeout >= kForever - now ? kForever : now + timeout;
}

class Clock;

// Something a thread does once, the first time one of its waits on a clock would sleep: a wait
// whose condition does not hold yet and whose deadline is ahead. The host's connection sets one
// while it runs a client's request on the thread that reads the client's socket, so that the
// reading goes on another thread as soon as the request blocks. Scopes nest; the innermost one
// is the thread's. The hook runs with no lock of the clock held.
class ScopedBlockingHook {
  public:
    explicit ScopedBlockingHook(std::function<void()> about_to_block);
    ~ScopedBlockingHook();
    ScopedBlockingHook(const ScopedBlockingHook&) = delete;
    ScopedBlockingHook& operator=(const ScopedBlockingHook&) = delete;

    // Whether the hook has run.
    bool fired() const { return fired_; }

    // For the clocks: whether this thread has a hook that has not run yet (cheap, asked before
    // each sleep), and running it.
    static bool Armed();
    static void Fire();

  private:
    std::function<void()> about_to_block_;
    ScopedBlockingHook* outer_;
    bool fired_ = false;
};

// A thread started through a clock. Joining waits through the clock, so that on the virtual
// clock a join is a wait like any other. The destructor joins.
class ClockThread {
  public:
    ClockThread() = default;
    ClockThread(ClockThread&&) noexcept = default;
    ClockThread& operator=(ClockThread&& other) noexcept;
    ~ClockThread() { join(); }

    void join();
    bool joinable() const { return thread_.joinable(); }
    bool finished() const;

  private:
    friend class Clock;
    struct State {
        bool finished = false;  // guarded by the clock's lock
    };
    ClockThread(Clock* clock, std::thread thread, std::shared_ptr<State> state, std::string name)
        : clock_(clock),
          thread_(std::move(thread)),
          state_(std::move(state)),
          name_(std::move(name)) {}

    Clock* clock_ = nullptr;
    std::thread thread_;
    std::shared_ptr<State> state_;
    std::string name_;
};

class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic time since the clock was made.
    virtual Nanos now() const = 0;
    // The system time as the platform counts it: 100-nanosecond units since 1601-01-01 UTC.
    virtual std::int64_t system_time() const = 0;
    // Milliseconds since the clock was made, as the platform's tick count (wraps at 2^32).
    std::uint32_t tick_count_ms() const {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now()).count());
    }

    // The lock that guards every piece of state that a wait's predicate reads. Change such state
    // while holding it, then call notify() (or use update(), which does both). State that waits
    // on a channel read is notified to that channel instead.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    // Wakes the waits that are on no channel.
    virtual void notify() = 0;
    // Wakes the waits on the channel only.
    virtual void notify(WaitChannel& channel) = 0;
    template <class Fn>
    void update(Fn&& change) {
        {
            auto held = lock();
            change();
        }
        notify();
    }
    template <class Fn>
    void update(WaitChannel& channel, Fn&& change) {
        {
            auto held = lock();
            change();
        }
        notify(channel);
    }

    // Waits until ready() holds or the deadline (clock time) passes, and returns ready()'s value
    // at the end. ready() runs with the clock's lock held and may run on another thread; it must
    // not block. what names the wait in a deadlock report. The caller must not hold lock().
    virtual bool wait_until(Nanos deadline, FunctionRef<bool()> ready, const char* what) = 0;
    // The same wait, woken by notify(channel) rather than by notify().
    virtual bool wait_until(WaitChannel& channel, Nanos deadline, FunctionRef<bool()> ready,
                            const char* what) = 0;
    bool wait_for(Nanos timeout, FunctionRef<bool()> ready, const char* what) {
        return wait_until(DeadlineAfter(now(), timeout), ready, what);
    }
    void sleep_for(Nanos duration) {
        wait_until(
            DeadlineAfter(now(), duration), [] { return false; }, "sleep");
    }
    void sleep_until(Nanos deadline) {
        wait_until(
            deadline, [] { return false; }, "sleep");
    }

    // Starts a thread that takes part in the clock.
    ClockThread start_thread(std::string name, std::function<void()> body);

  protected:
    // Hooks for clocks that track their threads; the real clock needs none.
    virtual void* thread_created(const std::string& /*name*/) { return nullptr; }
    virtual void thread_entered(void* /*token*/) {}
    virtual void thread_exited(void* /*token*/) {}

    std::mutex mutex_;
};

// The machine's monotonic and system clocks.
class RealClock final : public Clock {
  public:
    RealClock();
    Nanos now() const override;
    std::int64_t system_time() const override;
    void notify() override { notify(plain_waits_); }
    void notify(WaitChannel& channel) override;
    bool wait_until(Nanos deadline, FunctionRef<bool()> ready, const char* what) override {
        return wait_until(plain_waits_, deadline, ready, what);
    }
    bool wait_until(WaitChannel& channel, Nanos deadline, FunctionRef<bool()> ready,
                    const char* what) override;

  private:
    std::chrono::steady_clock::time_point start_;
    WaitChannel plain_waits_;  // the waits on no channel of their own
};

// Virtual time for tests. The threads that take part (the thread that made the clock and every
// thread started through it) run one at a time, in a fixed order, handing over at each wait, so
// a test gets the same interleaving on every run. When every one of them waits, time jumps to
// the earliest deadline. When every one waits without a deadline, that is a deadlock: the
// handler gets a report naming what each thread waits on (the default handler prints it and
// aborts, so that a test never hangs); if the handler returns, those waits end with false.
//
// Threads that do not take part may wait on the clock too (their deadlines are in virtual time)
// but never hold time back. A taking-part thread must block only through the clock.
class VirtualClock final : public Clock {
  public:
    using DeadlockHandler = std::function<void(const std::string& report)>;

    // start_system_time: the system time at virtual time zero (default 2000-01-01 00:00 UTC).
    explicit VirtualClock(std::int64_t start_system_time = kDefaultStartSystemTime);
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Nanos now() const override;
    std::int64_t system_time() const override;
    void notify() override;
    // Every thread that takes part is woken by its own turn, whatever it waits on, so a channel
    // changes nothing here: its notify and its waits are the plain ones.
    void notify(WaitChannel& /*channel*/) override { notify(); }
    bool wait_until(Nanos deadline, FunctionRef<bool()> ready, const char* what) override;
    bool wait_until(WaitChannel& /*channel*/, Nanos deadline, FunctionRef<bool()> ready,
                    const char* what) override {
        return wait_until(deadline, ready, what);
    }

    // Lets time run (this thread waiting) for a span, or until ready() holds; the latter returns
    // false when the limit passed first.
    void run_for(Nanos span) { sleep_for(span); }
    bool run_until(FunctionRef<bool()> ready, Nanos limit = kForever) {
        return wait_for(limit, ready, "run_until");
    }

    void set_deadlock_handler(DeadlockHandler handler);

    static constexpr std::int64_t kDefaultStartSystemTime = 125911584000000000;  // 2000-01-01

  private:
    struct Participant;
    void* thread_created(const std::string& name) override;
    void thread_entered(void* token) override;
    void thread_exited(void* token) override;

    Participant* self() const;
    void hand_off(std::unique_lock<std::mutex>& held, const Participant* from);
    Participant* pick_runnable(const Participant* from);
    void report_deadlock(std::unique_lock<std::mutex>& held);
    bool wait_external(std::unique_lock<std::mutex>& held, Nanos deadline,
                       FunctionRef<bool()> ready);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qvx
