// Critical sections: locks that one thread may enter again while it holds them, blocking
// through the clock, so that a thread of a virtual clock never blocks outside it.
#pragma once

#include "platform/win32/win_types.h"

// The caller keeps it (usually as a member) and passes its address; its fields are the layer's.
// They are guarded by the clock's lock of the calling thread's process.
struct CRITICAL_SECTION {
    DWORD owning_thread = 0;   // GetCurrentThreadId of the holder; 0 when free
    LONG recursion_count = 0;  // how often the holder has entered
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

namespace win {

void InitializeCriticalSection(CRITICAL_SECTION* section);
// Waits (on the clock, without a time-out) until no other thread holds it, then holds it once
// more.
void EnterCriticalSection(CRITICAL_SECTION* section);
// Enters without waiting: TRUE when the calling thread now holds it, FALSE when another does.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
// Leaves once; the last leave frees it and lets a waiting thread in. Leaving a section that the
// calling thread does not hold is a programmer error (an assertion).
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

}  // namespace win
