// The deferred-call and worker threads, and the bookkeeping of queued calls and set timers.
#include "platform/nt/deferred_calls.h"

#include <thread>

#include "platform/nt/kernel.h"

namespace nt {

namespace {

// The interrupt scope that collects this thread's deferred calls, if any.
thread_local DeferredCalls::InterruptScope* t_interrupt_scope = nullptr;

}  // namespace

DeferredCalls::InterruptScope::InterruptScope(DeferredCalls& calls) {
    if (t_interrupt_scope != nullptr) return;
    calls_ = &calls;
    t_interrupt_scope = this;
}

// The calls run in the order they were queued, those they queue after them.
DeferredCalls::InterruptScope::~InterruptScope() {
    if (calls_ == nullptr) return;
    for (std::size_t i = 0; i < count_; ++i)
        calls_->RunDpc(keys_[i], *KeGetCurrentThread());
    t_interrupt_scope = nullptr;
}

DeferredCalls::DeferredCalls(Kernel& kernel) : kernel_(kernel) {
    dpc_thread_.kernel = &kernel;
    dpc_thread_.irql = DISPATCH_LEVEL;
    dpc_thread_.name = kernel.options().name + ".dpc";
    work_thread_.kernel = &kernel;
    work_thread_.name = kernel.options().name + ".worker";
    dpc_queue_ = std::make_unique<qvx::TimerQueue>(kernel.clock(), dpc_thread_.name);
    work_queue_ = std::make_unique<qvx::TimerQueue>(kernel.clock(), work_thread_.name);
    // The first call on each thread binds it to its thread record.
    dpc_queue_->post([this] { BindCurrentThread(&dpc_thread_); });
    work_queue_->post([this] { BindCurrentThread(&work_thread_); });
}

DeferredCalls::~DeferredCalls() {
    Stop();
}

void DeferredCalls::Stop() {
    // The threads are joined outside the lock: a call running on them may still take it. A
    // queue is let go only once no insertion is posting to it.
    std::unique_ptr<qvx::TimerQueue> dpcs;
    std::unique_ptr<qvx::TimerQueue> work;
    for (;;) {
        {
            std::lock_guard held(mutex_);
            if (!dpcs) dpcs = std::move(dpc_queue_);
            if (!work) work = std::move(work_queue_);
            if (posting_ == 0) break;
        }
        std::this_thread::yield();
    }
    dpcs.reset();
    work.reset();
}

// The call is posted outside the lock: the deferred-call thread takes the lock first thing, so
// woken while the lock is held it would only sleep again until the lock was released, two
// wake-ups for one call.
bool DeferredCalls::InsertDpc(KDPC* dpc, PVOID argument1, PVOID argument2) {
    InterruptScope* scope = t_interrupt_scope;
    const bool batched =
        scope != nullptr && scope->calls_ == this && scope->count_ < InterruptScope::kBatched;
    std::uint64_t key = 0;
    qvx::TimerQueue* queue = nullptr;
    {
        std::lock_guard held(mutex_);
        if (dpc->queued_key != 0 || !dpc_queue_) return false;
        key = ++next_key_;
        dpc->queued_key = key;
        dpc->SystemArgument1 = argument1;
        dpc->SystemArgument2 = argument2;
        queued_dpcs_.emplace(key, dpc);
        if (batched) {
            // Nothing posted: the scope runs it; a removal has no posting to cancel.
            dpc->queue_id = 0;
            scope->keys_[scope->count_++] = key;
            return true;
        }
        queue = dpc_queue_.get();
        ++posting_;
    }
    const qvx::TimerQueue::TimerId id = queue->post([this, key] { RunDpc(key, dpc_thread_); });
    std::lock_guard held(mutex_);
    --posting_;
    // Run or taken out meanwhile: the entry no longer names this posting, and the posted call
    // finds no key when it runs.
    if (dpc->queued_key == key) dpc->queue_id = id;
    return true;
}

bool DeferredCalls::RemoveDpc(KDPC* dpc) {
    std::lock_guard held(mutex_);
    if (dpc->queued_key == 0) return false;
    queued_dpcs_.erase(dpc->queued_key);
    dpc->queued_key = 0;
    if (dpc_queue_) dpc_queue_->cancel(dpc->queue_id);
    return true;
}

void DeferredCalls::RunDpc(std::uint64_t key, KTHREAD& thread) {
    KDPC* dpc = nullptr;
    {
        std::lock_guard held(mutex_);
        const auto it = queued_dpcs_.find(key);
        if (it == queued_dpcs_.end()) return;
        dpc = it->second;
        queued_dpcs_.erase(it);
        dpc->queued_key = 0;
        // Stopped: calls not yet run are dropped.
        if (!dpc_queue_) return;
    }
    dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
    if (thread.irql != DISPATCH_LEVEL) {
        kernel_.Violate(ViolationKind::IrqlMismatch, "a deferred call returned at another level");
        thread.irql = DISPATCH_LEVEL;
    }
}

bool DeferredCalls::SetTimer(KTIMER* timer, LONGLONG due_time, LONG period_ms, KDPC* dpc) {
    qvx::Clock& clock = kernel_.clock();
    qvx::Nanos due = qvx::kForever;
    if (due_time <= 0) {
        due = qvx::DeadlineAfter(clock.now(), qvx::Nanos(-due_time * 100));
    } else {
        const LONGLONG from_now = due_time - clock.system_time();
        due = qvx::DeadlineAfter(clock.now(), qvx::Nanos(from_now > 0 ? from_now * 100 : 0));
    }
    std::lock_guard held(mutex_);
    const bool was_set = timer->set_key != 0;
    if (was_set) {
        set_timers_.erase(timer->set_key);
        if (dpc_queue_) dpc_queue_->cancel(timer->queue_id);
    }
    timer->Dpc = dpc;
    timer->Period = period_ms;
    {
        // Not signalled ends no wait: nobody is woken for it (a tick that sets its timer again at
        // each period would wake every wait on the clock's plain channel).
        auto locked = clock.lock();
        timer->Header.SignalState = 0;
    }
    ScheduleTimer(timer, due, std::chrono::milliseconds(period_ms));
    return was_set;
}

void DeferredCalls::ScheduleTimer(KTIMER* timer, qvx::Nanos due, qvx::Nanos period) {
    if (!dpc_queue_) return;
    const std::uint64_t key = ++next_key_;
    timer->set_key = key;
    set_timers_.emplace(key, timer);
    timer->queue_id = dpc_queue_->schedule_at(due, period, [this, key] { TimerDue(key); });
}

bool DeferredCalls::CancelTimer(KTIMER* timer) {
    std::lock_guard held(mutex_);
    if (timer->set_key == 0) return false;
    set_timers_.erase(timer->set_key);
    timer->set_key = 0;
    if (dpc_queue_) dpc_queue_->cancel(timer->queue_id);
    return true;
}

void DeferredCalls::TimerDue(std::uint64_t key) {
    KDPC* dpc = nullptr;
    {
        std::lock_guard held(mutex_);
        const auto it = set_timers_.find(key);
        if (it == set_timers_.end()) return;
        KTIMER* timer = it->second;
        if (timer->Period == 0) {
            set_timers_.erase(it);
            timer->set_key = 0;
        }
        // Only a timer that becomes signalled can end a wait: a periodic one that stays
        // signalled wakes nobody at each period (every wait on the clock's plain channel would
        // wake for nothing, a quiet machine's touch script among them).
        bool became_signalled = false;
        {
            auto locked = kernel_.clock().lock();
            became_signalled = timer->Header.SignalState == 0;
            timer->Header.SignalState = 1;
        }
        if (became_signalled) kernel_.clock().notify();
        dpc = timer->Dpc;
    }
    if (dpc != nullptr) {
        const auto now = static_cast<ULONGLONG>(kernel_.clock().system_time());
        InsertDpc(dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(now & 0xFFFFFFFF)),
                  reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(now >> 32)));
    }
}

void DeferredCalls::QueueWork(std::function<void()> work) {
    std::lock_guard held(mutex_);
    if (!work_queue_) return;
    work_queue_->post([this, work = std::move(work)] {
        work();
        if (work_thread_.irql != PASSIVE_LEVEL) {
            kernel_.Violate(ViolationKind::IrqlMismatch,
                            "a work item returned above passive level");
            work_thread_.irql = PASSIVE_LEVEL;
        }
    });
}

}  // namespace nt
