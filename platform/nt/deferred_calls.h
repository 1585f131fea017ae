// The kernel's two clock threads: the deferred-call thread, which runs DPCs and timer expiries
// at dispatch level, and the worker thread, which runs work items at passive level. A passive
// thread that sleeps lets both run, as the platform's scheduler does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/timer_queue.h"
#include "platform/nt/dpc.h"
#include "platform/nt/thread.h"
#include "platform/nt/timer.h"

namespace nt {

class DeferredCalls {
  public:
    // While one is alive on a thread that stands for an interrupt (a backend's thread handing
    // received bytes to a driver), the deferred calls that thread queues run on it when the
    // scope ends, at dispatch level, as the platform runs the calls an interrupt queued on its
    // processor once the level drops, instead of waking the deferred-call thread for each. A
    // call that such a call queues runs there too; beyond kBatched calls the rest go to the
    // deferred-call thread. Scopes do not nest: an inner one on the same thread does nothing.
    class InterruptScope {
      public:
        explicit InterruptScope(DeferredCalls& calls);
        ~InterruptScope();
        InterruptScope(const InterruptScope&) = delete;
        InterruptScope& operator=(const InterruptScope&) = delete;

      private:
        friend class DeferredCalls;
        static constexpr std::size_t kBatched = 16;
        DeferredCalls* calls_ = nullptr;  // null for an inner scope
        std::array<std::uint64_t, kBatched> keys_{};
        std::size_t count_ = 0;
    };

    explicit DeferredCalls(Kernel& kernel);
    ~DeferredCalls();
    DeferredCalls(const DeferredCalls&) = delete;
    DeferredCalls& operator=(const DeferredCalls&) = delete;

    bool InsertDpc(KDPC* dpc, PVOID argument1, PVOID argument2);
    bool RemoveDpc(KDPC* dpc);
    bool SetTimer(KTIMER* timer, LONGLONG due_time, LONG period_ms, KDPC* dpc);
    bool CancelTimer(KTIMER* timer);
    void QueueWork(std::function<void()> work);

    // Stops both threads; what has not run yet is dropped.
    void Stop();

  private:
    // Runs the call queued under this key, if it still is, on `thread` (which must be at
    // dispatch level).
    void RunDpc(std::uint64_t key, KTHREAD& thread);
    void TimerDue(std::uint64_t key);
    void ScheduleTimer(KTIMER* timer, qvx::Nanos due, qvx::Nanos period);

    Kernel& kernel_;
    KTHREAD dpc_thread_;
    KTHREAD work_thread_;
    std::mutex mutex_;  // guards the maps and the queued/set keys in KDPC and KTIMER
    std::uint64_t next_key_ = 0;
    std::unordered_map<std::uint64_t, KDPC*> queued_dpcs_;
    int posting_ = 0;  // insertions posting to the deferred-call queue outside the lock
    std::unordered_map<std::uint64_t, KTIMER*> set_timers_;
    std::unique_ptr<qvx::TimerQueue> dpc_queue_;
    std::unique_ptr<qvx::TimerQueue> work_queue_;
};

}  // namespace nt
