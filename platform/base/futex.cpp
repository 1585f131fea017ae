// Futex calls for the steady clock's time points (CLOCK_MONOTONIC).
#include "platform/base/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace qvx {

static_assert(sizeof(FutexWord) == sizeof(std::uint32_t) && FutexWord::is_always_lock_free,
              "the futex word is a plain 32-bit word");

namespace {

std::uint32_t* Address(FutexWord& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

timespec ToTimespec(std::chrono::steady_clock::time_point at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((since - seconds).count())};
}

}  // namespace

void FutexWait(FutexWord& word, std::uint32_t expected,
               std::optional<std::chrono::steady_clock::time_point> deadline) {
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the steady clock's own.
    const timespec at = deadline ? ToTimespec(*deadline) : timespec{};
    syscall(SYS_futex, Address(word), FUTEX_WAIT_BITSET_PRIVATE, expected, deadline ? &at : nullptr,
            nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(FutexWord& word) {
    syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace qvx
