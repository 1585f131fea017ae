// Waiting and time: waits on dispatcher objects with time-outs, delays, and the system time.
// Every wait goes through the kernel's clock, so on the virtual clock a 5 s time-out or a 10 ms
// poll costs nothing. A thread may wait only at passive level (a zero time-out, a poll, is
// allowed at dispatch level).
#pragma once

#include "platform/nt/types.h"

namespace nt {

inline constexpr ULONG Executive = 0;

// object: a KEVENT or a KTIMER. timeout: nullptr waits forever; negative values are relative
// (100 ns units), positive ones absolute system time; zero polls. STATUS_SUCCESS when the
// object was signalled, STATUS_TIMEOUT when the time ran out.
NTSTATUS KeWaitForSingleObject(PVOID object, ULONG wait_reason, KPROCESSOR_MODE wait_mode,
                               BOOLEAN alertable, const LARGE_INTEGER* timeout);
// interval: negative relative (100 ns units) or positive absolute system time.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE wait_mode, BOOLEAN alertable,
                                const LARGE_INTEGER* interval);
void KeQuerySystemTime(LARGE_INTEGER* current_time);
ULONG KeQueryTimeIncrement();
void KeQueryTickCount(LARGE_INTEGER* tick_count);

}  // namespace nt
