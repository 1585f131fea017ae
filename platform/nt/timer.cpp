// Kernel timers.
#include "platform/nt/timer.h"

#include "platform/nt/deferred_calls.h"
#include "platform/nt/kernel.h"

namespace nt {

void KeInitializeTimer(KTIMER* timer) {
    // Type and signal state change under the clock's lock, the same lock KeReadStateTimer reads
    // them under.
    CurrentKernel().clock().update([&] {
        timer->Header.Type = kDispatcherTimerNotification;
        timer->Header.SignalState = 0;
    });
    timer->Dpc = nullptr;
    timer->Period = 0;
    timer->set_key = 0;
    timer->queue_id = 0;
}

BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER due_time, KDPC* dpc) {
    // A one-shot timer is a periodic one with period 0.
    return KeSetTimerEx(timer, due_time, 0, dpc);
}

BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER due_time, LONG period_ms, KDPC* dpc) {
    // The deferred-call service does the scheduling, the due-time sign handling and the queueing
    // of the deferred call; the 100 ns due time is passed on unchanged.
    return CurrentKernel().deferred().SetTimer(timer, due_time.QuadPart, period_ms, dpc) ? TRUE
                                                                                         : FALSE;
}

BOOLEAN KeCancelTimer(KTIMER* timer) {
    return CurrentKernel().deferred().CancelTimer(timer) ? TRUE : FALSE;
}

BOOLEAN KeReadStateTimer(KTIMER* timer) {
    // Holds the clock's lock while reading; any positive signal state counts as signalled.
    auto held = CurrentKernel().clock().lock();
    return timer->Header.SignalState > 0 ? TRUE : FALSE;
}

}  // namespace nt
