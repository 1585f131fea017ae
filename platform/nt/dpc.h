// Deferred procedure calls: routines queued to run soon at dispatch level on the kernel's
// deferred-call thread. A call queued twice before it runs runs once.
#pragma once

#include <cstdint>

#include "platform/nt/types.h"

namespace nt {

struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* dpc, PVOID context, PVOID argument1, PVOID argument2);

struct KDPC {
    CSHORT Type;
    UCHAR Importance;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    // Kept by the stand-in: the queue entry while queued, 0 otherwise.
    std::uint64_t queued_key;
    std::uint64_t queue_id;
};

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// FALSE when the call was already queued.
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID argument1, PVOID argument2);
// TRUE when the call was queued and is now taken out; a call already running goes on.
BOOLEAN KeRemoveQueueDpc(KDPC* dpc);

}  // namespace nt
