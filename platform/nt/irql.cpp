// Levels, spin locks and interlocked operations.
#include "platform/nt/irql.h"

#include <string>
#include <thread>

#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/thread.h"

namespace nt {

// The level is kept per thread, not per processor.
KIRQL KeGetCurrentIrql() {
    return KeGetCurrentThread()->irql;
}

// old_irql is written even when the raise is refused, and a refused raise leaves the level
// unchanged.
void KeRaiseIrql(KIRQL new_irql, KIRQL* old_irql) {
    KTHREAD* t = KeGetCurrentThread();
    *old_irql = t->irql;
    if (new_irql < t->irql) {
        t->kernel->Violate(
            ViolationKind::IrqlMismatch,
            "KeRaiseIrql to " + std::to_string(new_irql) + " from " + std::to_string(t->irql));
        return;
    }
    t->irql = new_irql;
}

// A request to lower to a higher level is refused and leaves the level unchanged.
void KeLowerIrql(KIRQL new_irql) {
    KTHREAD* t = KeGetCurrentThread();
    if (new_irql > t->irql) {
        t->kernel->Violate(
            ViolationKind::IrqlMismatch,
            "KeLowerIrql to " + std::to_string(new_irql) + " from " + std::to_string(t->irql));
        return;
    }
    t->irql = new_irql;
    // Requests finished for this thread while it ran raised get their last stage now.
    if (new_irql == PASSIVE_LEVEL) DeliverFinishedIrps(t);
}

KIRQL KfRaiseIrql(KIRQL new_irql) {
    KIRQL old = 0;
    KeRaiseIrql(new_irql, &old);
    return old;
}

void KfLowerIrql(KIRQL new_irql) {
    KeLowerIrql(new_irql);
}

void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    // Zero owner means free; a held lock stores the holder's KTHREAD address.
    lock->owner.store(0, std::memory_order_relaxed);
}

void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    KTHREAD* t = KeGetCurrentThread();
    const auto me = reinterpret_cast<std::uintptr_t>(t);
    // Re-entry by the holder is reported instead of spinning forever on itself.
    if (lock->owner.load(std::memory_order_relaxed) == me) {
        t->kernel->Violate(ViolationKind::SpinLockMisuse,
                           "spin lock acquired again by its holder " + t->name);
        return;
    }
    // On the virtual clock threads run one at a time and never wait while holding a lock, so
    // the lock is always free here; on the real clock this is a true spin.
    std::uintptr_t expected = 0;
    while (!lock->owner.compare_exchange_weak(expected, me, std::memory_order_acquire)) {
        // compare_exchange_weak writes the current owner into expected on failure, so it is reset
        // to 0 before retrying.
        expected = 0;
        std::this_thread::yield();
    }
}

void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    KTHREAD* t = KeGetCurrentThread();
    const auto me = reinterpret_cast<std::uintptr_t>(t);
    // Only the holder may release; any other thread is reported and the lock stays held.
    if (lock->owner.load(std::memory_order_relaxed) != me) {
        t->kernel->Violate(ViolationKind::SpinLockMisuse,
                           "spin lock released by " + t->name + ", which does not hold it");
        return;
    }
    lock->owner.store(0, std::memory_order_release);
}

void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old_irql) {
    // The level is raised before acquiring, and KeReleaseSpinLock releases before lowering, so
    // lowering to passive delivers finished requests only once the lock is free.
    KeRaiseIrql(DISPATCH_LEVEL, old_irql);
    KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL old_irql) {
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(old_irql);
}

LONG InterlockedIncrement(LONG* addend) {
    // Like the platform calls, increment and decrement return the new value: a count of 1
    // decremented returns 0.
    return std::atomic_ref<LONG>(*addend).fetch_add(1) + 1;
}
LONG InterlockedDecrement(LONG* addend) {
    return std::atomic_ref<LONG>(*addend).fetch_sub(1) - 1;
}
LONG InterlockedExchange(LONG* target, LONG value) {
    return std::atomic_ref<LONG>(*target).exchange(value);
}
LONG InterlockedCompareExchange(LONG* destination, LONG exchange, LONG comparand) {
    // Returns the value found: on success comparand already equals it, and on failure
    // compare_exchange_strong stores the actual value into comparand.
    std::atomic_ref<LONG>(*destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}
LONG InterlockedExchangeAdd(LONG* addend, LONG value) {
    // Unlike InterlockedIncrement, this returns the value from before the add.
    return std::atomic_ref<LONG>(*addend).fetch_add(value);
}
PVOID InterlockedExchangePointer(PVOID* target, PVOID value) {
    return std::atomic_ref<PVOID>(*target).exchange(value);
}

// Returns false and reports the given kind, the level and the thread name when called above
// passive; callers bail out on false.
bool RequirePassive(ViolationKind kind, const char* what) {
    KTHREAD* t = KeGetCurrentThread();
    if (t->irql == PASSIVE_LEVEL) return true;
    t->kernel->Violate(
        kind, std::string(what) + " at level " + std::to_string(t->irql) + " on thread " + t->name);
    return false;
}

}  // namespace nt
