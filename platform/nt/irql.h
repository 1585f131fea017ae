// Interrupt request levels, spin locks and interlocked operations. A thread's level decides what
// it may do: only at passive level may it wait, sleep, touch the registry or pageable code.
#pragma once

#include <atomic>

#include "platform/nt/types.h"
#include "platform/nt/violation.h"

namespace nt {

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL new_irql, KIRQL* old_irql);
void KeLowerIrql(KIRQL new_irql);
KIRQL KfRaiseIrql(KIRQL new_irql);
void KfLowerIrql(KIRQL new_irql);

// A spin lock: the owning thread record while held, zero when free (so a zeroed extension holds
// free locks). Holding one raises the holder to dispatch level.
struct KSPIN_LOCK {
    std::atomic<std::uintptr_t> owner{0};
};

void KeInitializeSpinLock(KSPIN_LOCK* lock);
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old_irql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL old_irql);
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);

LONG InterlockedIncrement(LONG* addend);
LONG InterlockedDecrement(LONG* addend);
LONG InterlockedExchange(LONG* target, LONG value);
LONG InterlockedCompareExchange(LONG* destination, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG* addend, LONG value);
PVOID InterlockedExchangePointer(PVOID* target, PVOID value);

// Checks for the kernel's own calls: reports a violation when the calling thread runs above
// passive level (what: the call, for the report) as a violation of that kind. True when the level
// is passive.
bool RequirePassive(ViolationKind kind, const char* what);

}  // namespace nt
