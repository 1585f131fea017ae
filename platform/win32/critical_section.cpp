// Critical sections on the clock.
#include "platform/win32/critical_section.h"

#include <cassert>

#include "platform/win32/process.h"
#include "platform/win32/thread.h"

namespace win {

namespace {

// Under the clock's lock: takes the section for the thread when it is free or the thread's.
bool TakeFor(CRITICAL_SECTION& section, DWORD thread) {
    if (section.owning_thread != 0 && section.owning_thread != thread) return false;
    section.owning_thread = thread;
    ++section.recursion_count;
    return true;
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    *section = CRITICAL_SECTION{};
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    const DWORD me = GetCurrentThreadId();
    // The clock may ask the condition more than once (and on another thread) before the wait
    // returns: the section is taken once and then only reported.
    bool entered = false;
    Process::Current().clock().wait_until(
        qvx::kForever, [&] { return entered || (entered = TakeFor(*section, me)); },
        "EnterCriticalSection");
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    const DWORD me = GetCurrentThreadId();
    auto held = Process::Current().clock().lock();
    return TakeFor(*section, me) ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    const DWORD me = GetCurrentThreadId();
    Process::Current().clock().update([&] {
        assert(section->owning_thread == me && section->recursion_count > 0 &&
               "LeaveCriticalSection by a thread that does not hold the section");
        if (--section->recursion_count == 0) section->owning_thread = 0;
    });
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    *section = CRITICAL_SECTION{};
}

}  // namespace win
