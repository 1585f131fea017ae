// Remove locks.
#include "platform/nt/remove_lock.h"

#include <atomic>
#include <string>

#include "platform/nt/irql.h"
#include "platform/nt/kernel.h"
#include "platform/nt/wait.h"

namespace nt {

// The count starts at 1 for the lock's own hold, which removal gives up. The event starts
// unsignalled and is a synchronization event, so a single set wakes one waiter. The size argument
// is ignored.
void IoInitializeRemoveLockEx(IO_REMOVE_LOCK* lock, ULONG tag, ULONG max_locked_minutes,
                              ULONG high_watermark, ULONG /*size*/) {
    lock->Removed = FALSE;
    lock->IoCount = 1;
    lock->HighWatermark = high_watermark;
    lock->MaxLockedMinutes = max_locked_minutes;
    lock->AllocateTag = tag;
    KeInitializeEvent(&lock->RemoveEvent, SynchronizationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLockEx(IO_REMOVE_LOCK* lock, PVOID /*tag*/, const char* /*file*/,
                               ULONG /*line*/, ULONG /*size*/) {
    // The count is raised before Removed is read, so a removal racing this call either counts this
    // hold or makes this call refuse. A refusal undoes its hold, and if that was the last one it
    // wakes the remover.
    const LONG count = InterlockedIncrement(&lock->IoCount);
    if (std::atomic_ref<BOOLEAN>(lock->Removed).load()) {
        if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
        return STATUS_DELETE_PENDING;
    }
    // The platform's checked build stops here: more holds than the driver said it would take.
    if (lock->HighWatermark != 0 && static_cast<ULONG>(count - 1) > lock->HighWatermark) {
        CurrentKernel().Violate(ViolationKind::RemoveLockMisuse,
                                "remove lock held " + std::to_string(count - 1) +
                                    " times, above its high-water mark " +
                                    std::to_string(lock->HighWatermark));
    }
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLockEx(IO_REMOVE_LOCK* lock, PVOID /*tag*/, ULONG /*size*/) {
    const LONG count = InterlockedDecrement(&lock->IoCount);
    if (count < 0) {
        CurrentKernel().Violate(ViolationKind::RemoveLockMisuse,
                                "remove lock released more often than acquired");
    }
    // Reaching zero means every hold is gone, including the lock's own, so the event wakes
    // IoReleaseRemoveLockAndWaitEx.
    if (count == 0) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
}

void IoReleaseRemoveLockAndWaitEx(IO_REMOVE_LOCK* lock, PVOID /*tag*/, ULONG /*size*/) {
    RequirePassive(ViolationKind::WaitAbovePassive, "IoReleaseRemoveLockAndWait");
    // Removed is set before any hold is dropped, so every acquire from here on refuses.
    std::atomic_ref<BOOLEAN>(lock->Removed).store(TRUE);
    // The first decrement drops the caller's hold. If that reaches zero or below, only the lock's
    // own hold was left, so the caller held none: the misuse is reported and nothing is waited
    // for.
    if (InterlockedDecrement(&lock->IoCount) <= 0) {
        CurrentKernel().Violate(ViolationKind::RemoveLockMisuse,
                                "IoReleaseRemoveLockAndWait without a hold of the caller");
        return;
    }
    // The second decrement drops the lock's own hold. Starting from 3 (own, caller, one other
    // hold), it goes 3→2→1, this waits, and the other hold's release takes it to 0 and sets the
    // event.
    if (InterlockedDecrement(&lock->IoCount) > 0) {
        KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
    }
}

}  // namespace nt
