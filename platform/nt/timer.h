// Kernel timers: one-shot or periodic, signalled when due and, when given a deferred call,
// queueing it at that time. Due times are in 100 ns units, negative for relative ones.
#pragma once

#include <cstdint>

#include "platform/nt/dpc.h"
#include "platform/nt/event.h"

namespace nt {

struct KTIMER {
    DISPATCHER_HEADER Header;
    KDPC* Dpc;
    LONG Period;  // ms, 0 for a one-shot timer
    // Kept by the stand-in: the schedule entry while set, 0 otherwise.
    std::uint64_t set_key;
    std::uint64_t queue_id;
};

void KeInitializeTimer(KTIMER* timer);
// TRUE when the timer was already set (it is set again from now).
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER due_time, KDPC* dpc);
BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER due_time, LONG period_ms, KDPC* dpc);
// TRUE when the timer was set and is now cancelled.
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);

}  // namespace nt
