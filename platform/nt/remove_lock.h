// Remove locks: a count of the requests a device is working on, so that its removal can wait
// until the last one is done. The count starts at one (the lock's own hold), which removal
// gives up before it waits.
#pragma once

#include "platform/nt/event.h"

namespace nt {

struct IO_REMOVE_LOCK {
    BOOLEAN Removed;
    LONG IoCount;
    KEVENT RemoveEvent;
    ULONG HighWatermark;  // most holds expected at once (0: no limit)
    ULONG MaxLockedMinutes;
    ULONG AllocateTag;
};

void IoInitializeRemoveLockEx(IO_REMOVE_LOCK* lock, ULONG tag, ULONG max_locked_minutes,
                              ULONG high_watermark, ULONG size);
// STATUS_DELETE_PENDING once removal has begun.
NTSTATUS IoAcquireRemoveLockEx(IO_REMOVE_LOCK* lock, PVOID tag, const char* file, ULONG line,
                               ULONG size);
void IoReleaseRemoveLockEx(IO_REMOVE_LOCK* lock, PVOID tag, ULONG size);
// Marks the lock removed, gives up the caller's hold and the lock's own, and waits (passive
// level) until every other hold is released.
void IoReleaseRemoveLockAndWaitEx(IO_REMOVE_LOCK* lock, PVOID tag, ULONG size);

inline void IoInitializeRemoveLock(IO_REMOVE_LOCK* lock, ULONG tag, ULONG minutes, ULONG mark) {
    IoInitializeRemoveLockEx(lock, tag, minutes, mark, sizeof(IO_REMOVE_LOCK));
}
inline NTSTATUS IoAcquireRemoveLock(IO_REMOVE_LOCK* lock, PVOID tag) {
    return IoAcquireRemoveLockEx(lock, tag, "", 0, sizeof(IO_REMOVE_LOCK));
}
inline void IoReleaseRemoveLock(IO_REMOVE_LOCK* lock, PVOID tag) {
    IoReleaseRemoveLockEx(lock, tag, sizeof(IO_REMOVE_LOCK));
}
inline void IoReleaseRemoveLockAndWait(IO_REMOVE_LOCK* lock, PVOID tag) {
    IoReleaseRemoveLockAndWaitEx(lock, tag, sizeof(IO_REMOVE_LOCK));
}

}  // namespace nt
