// The kernel's futex on a 32-bit word: sleep while the word holds a value, wake its sleepers.
// The real clock's wait channels are built on it, so that a wake-up costs one system call on
// each side and nothing when nobody sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace qvx {

using FutexWord = std::atomic<std::uint32_t>;

// Sleeps while word holds expected, until woken or (when given) the steady clock reaches
// deadline. It may also return early for no reason; the caller checks what it waits for.
void FutexWait(FutexWord& word, std::uint32_t expected,
               std::optional<std::chrono::steady_clock::time_point> deadline);
// Wakes every thread sleeping on word.
void FutexWakeAll(FutexWord& word);

}  // namespace qvx
