// Deferred procedure calls.
#include "platform/nt/dpc.h"

#include "platform/nt/deferred_calls.h"
#include "platform/nt/kernel.h"

namespace nt {

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    // The type and importance are fixed tags. The two queue fields start at 0, which marks the
    // call as not queued.
    dpc->Type = 0x13;
    dpc->Importance = 1;
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->queued_key = 0;
    dpc->queue_id = 0;
}

BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID argument1, PVOID argument2) {
    // The kernel's deferred-call queue decides whether the call was already queued, and its bool
    // becomes TRUE or FALSE.
    return CurrentKernel().deferred().InsertDpc(dpc, argument1, argument2) ? TRUE : FALSE;
}

BOOLEAN KeRemoveQueueDpc(KDPC* dpc) {
    return CurrentKernel().deferred().RemoveDpc(dpc) ? TRUE : FALSE;
}

}  // namespace nt
