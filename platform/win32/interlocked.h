// The interlocked operations on a LONG: each one atomic step on the caller's variable, which
// need be nothing more than a plain, aligned LONG.
#pragma once

#include <atomic>

#include "platform/win32/win_types.h"

namespace win {

// The value after the step, wrapping as the processor's add does (on Windows 95 only its sign was
// promised; the exact value keeps that promise).
inline LONG InterlockedIncrement(LONG* addend) {
    return static_cast<LONG>(static_cast<ULONG>(std::atomic_ref(*addend).fetch_add(1)) + 1u);
}
inline LONG InterlockedDecrement(LONG* addend) {
    return static_cast<LONG>(static_cast<ULONG>(std::atomic_ref(*addend).fetch_sub(1)) - 1u);
}
// These give the value before the step.
inline LONG InterlockedExchange(LONG* target, LONG value) {
    return std::atomic_ref(*target).exchange(value);
}
inline LONG InterlockedExchangeAdd(LONG* addend, LONG value) {
    return std::atomic_ref(*addend).fetch_add(value);
}
// Stores exchange when the value equals comparand.
inline LONG InterlockedCompareExchange(LONG* destination, LONG exchange, LONG comparand) {
    std::atomic_ref(*destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}

}  // namespace win
