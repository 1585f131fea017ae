// Waits, delays and time on the kernel's clock.
#include "platform/nt/wait.h"

#include <chrono>

#include "platform/nt/event.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"

namespace nt {

namespace {

// The clock deadline for a platform time-out (nullptr: forever).
qvx::Nanos DeadlineOf(const qvx::Clock& clock, const LARGE_INTEGER* timeout) {
    if (timeout == nullptr) return qvx::kForever;
    const LONGLONG value = timeout->QuadPart;
    // A zero or negative value is relative: -50000 becomes 50000 × 100 = 5,000,000 ns after now,
    // and zero gives a deadline of now, which is what makes a poll.
    if (value <= 0) return qvx::DeadlineAfter(clock.now(), qvx::Nanos(-value * 100));
    // A positive value is absolute system time; a moment already past gives a deadline of now
    // rather than a negative span.
    const LONGLONG from_now = value - clock.system_time();
    return qvx::DeadlineAfter(clock.now(), qvx::Nanos(from_now > 0 ? from_now * 100 : 0));
}

// Tries to satisfy a wait on the object; runs under the clock's lock. A synchronisation
// object is reset by the wait it satisfies.
bool TryAcquire(DISPATCHER_HEADER* header) {
    if (header->SignalState <= 0) return false;
    // A notification event stays signalled for every waiter, while a synchronization event is
    // cleared here, so one signal satisfies only one wait.
    if (header->Type == kDispatcherEventSynchronization) header->SignalState = 0;
    return true;
}

}  // namespace

NTSTATUS KeWaitForSingleObject(PVOID object, ULONG /*wait_reason*/, KPROCESSOR_MODE /*wait_mode*/,
                               BOOLEAN /*alertable*/, const LARGE_INTEGER* timeout) {
    KTHREAD* self = KeGetCurrentThread();
    qvx::Clock& clock = self->kernel->clock();
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    // A zero time-out cannot block, so it is the one wait allowed at dispatch level.
    const bool poll = timeout != nullptr && timeout->QuadPart == 0;
    if (!poll && self->irql >= DISPATCH_LEVEL) {
        self->kernel->Violate(ViolationKind::WaitAbovePassive,
                              "KeWaitForSingleObject at dispatch level on thread " + self->name);
        // Reached when the handler records instead of aborting; the call then returns without
        // waiting.
        return STATUS_TIMEOUT;
    }
    const qvx::Nanos deadline = DeadlineOf(clock, timeout);
    // Only a passive-level thread takes delivery of its finished requests while it waits.
    const bool passive = self->irql == PASSIVE_LEVEL;
    for (;;) {
        if (passive) DeliverFinishedIrps(self);
        bool acquired = false;
        // The predicate runs under the clock's lock; once it has acquired the object it keeps
        // returning true, so a second evaluation cannot take another signal. A wake for a finished
        // request goes back to the loop top to deliver it, then waits again with the same
        // deadline.
        const bool woke = clock.wait_until(
            deadline,
            [&] {
                if (!acquired) acquired = TryAcquire(header);
                return acquired || (passive && !self->finished_irps.empty());
            },
            "KeWaitForSingleObject");
        if (acquired) return STATUS_SUCCESS;
        if (!woke) return STATUS_TIMEOUT;
    }
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE /*wait_mode*/, BOOLEAN /*alertable*/,
                                const LARGE_INTEGER* interval) {
    KTHREAD* self = KeGetCurrentThread();
    // When the handler records instead of aborting, the call returns at once without delaying.
    if (!RequirePassive(ViolationKind::WaitAbovePassive, "KeDelayExecutionThread")) {
        return STATUS_SUCCESS;
    }
    qvx::Clock& clock = self->kernel->clock();
    const qvx::Nanos deadline = DeadlineOf(clock, interval);
    for (;;) {
        DeliverFinishedIrps(self);
        // The delay ends only at the deadline; a wake for finished requests just delivers them and
        // waits again.
        const bool woke = clock.wait_until(
            deadline, [&] { return !self->finished_irps.empty(); }, "KeDelayExecutionThread");
        if (!woke) return STATUS_SUCCESS;
    }
}

void KeQuerySystemTime(LARGE_INTEGER* current_time) {
    current_time->QuadPart = CurrentKernel().clock().system_time();
}

ULONG KeQueryTimeIncrement() {
    return 156250;  // 15.625 ms in 100 ns units, the platform's usual clock interval
}

void KeQueryTickCount(LARGE_INTEGER* tick_count) {
    const auto now = CurrentKernel().clock().now();
    // Nanoseconds to 100 ns units, then to ticks: at 1 s on the clock, 1,000,000,000 / 100 /
    // 156250 = 64 ticks.
    tick_count->QuadPart = now.count() / 100 / KeQueryTimeIncrement();
}

}  // namespace nt
