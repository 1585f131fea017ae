// Threads of a process: CreateThread starts one on the process's clock, bound to the process;
// its handle is signalled when it ends and then gives its exit code.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win32/wait.h"
#include "platform/win32/win_types.h"

// The exit code of a thread that has not ended.
inline constexpr DWORD STILL_ACTIVE = 259;
// CreateThread's flag: the thread waits for ResumeThread before it runs its routine.
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

namespace win {

// The object behind a thread handle. Its state is guarded by the clock's lock: every call below
// but id() is made with it held. It holds no OS thread: the process's ProcessThreads does, so
// that whichever reference goes last (the thread itself, having closed its own handle) frees it
// without joining anything.
class Thread final : public Waitable {
  public:
    Thread(DWORD id, bool suspended) : id_(id), suspend_count_(suspended ? 1 : 0) {}

    DWORD id() const { return id_; }
    bool IsSignalled() const override { return ended_; }
    DWORD exit_code() const { return ended_ ? exit_code_ : STILL_ACTIVE; }

    // Takes one from the suspend count and returns the count it had.
    LONG Resume() {
        const LONG previous = suspend_count_;
        if (suspend_count_ > 0) --suspend_count_;
        return previous;
    }
    bool suspended() const { return suspend_count_ > 0; }
    // The process ends before the thread was resumed: it ends without running its routine.
    void CancelStart() { start_cancelled_ = true; }
    bool start_cancelled() const { return start_cancelled_; }
    void End(DWORD exit_code) {
        exit_code_ = exit_code;
        ended_ = true;
    }

  private:
    const DWORD id_;
    LONG suspend_count_;            // guarded by the clock's lock
    bool start_cancelled_ = false;  // guarded by the clock's lock
    bool ended_ = false;            // guarded by the clock's lock
    DWORD exit_code_ = 0;           // guarded by the clock's lock
};

// The threads that CreateThread started in one process, each joined on a thread other than
// itself: those that have ended at the process's next CreateThread, the others when the process
// ends (Process's destructor calls JoinAll first). Ending a process therefore waits for its
// threads to return, as the system's components stop every thread they start; one that waits
// forever is a deadlock, which the virtual clock reports. A thread still suspended then ends
// without running its routine.
class ProcessThreads {
  public:
    explicit ProcessThreads(qvx::Clock& clock) : clock_(clock) {}
    ~ProcessThreads() { JoinAll(); }
    ProcessThreads(const ProcessThreads&) = delete;
    ProcessThreads& operator=(const ProcessThreads&) = delete;

    void Add(std::shared_ptr<Thread> thread, qvx::ClockThread os_thread);
    void JoinEnded();
    void JoinAll();

  private:
    struct Entry {
        std::shared_ptr<Thread> thread;
        qvx::ClockThread os_thread;
    };
    qvx::Clock& clock_;
    std::mutex mutex_;
    std::vector<Entry> entries_;  // guarded by mutex_; never joined while it is held
};

// Starts routine(parameter) on a new thread of the calling process; dwStackSize and the security
// attributes are not looked at. The flags are 0 or CREATE_SUSPENDED. Returns the thread's handle
// and its id in *thread_id (may be null), or NULL with ERROR_INVALID_PARAMETER for other flags.
HANDLE CreateThread(const void* security_attributes, DWORD stack_size,
                    LPTHREAD_START_ROUTINE routine, void* parameter, DWORD creation_flags,
                    DWORD* thread_id);
// The same for a routine that carries its own state.
HANDLE CreateThread(const void* security_attributes, DWORD stack_size,
                    std::function<DWORD()> routine, DWORD creation_flags, DWORD* thread_id);

// Ends the calling thread with the exit code. It works by unwinding the thread's stack with an
// exception of a private type that the thread's start routine catches, so destructors run on
// the way out and a `catch (...)` in the routine's code would stop it. Only threads that
// CreateThread started can end this way; for any other thread it is a programmer error that
// aborts with a message.
[[noreturn]] void ExitThread(DWORD exit_code);

// Runs `at_end` on the calling thread when it ends, the last registered first: for a thread that
// CreateThread started, once its routine has returned (or ExitThread), before its handle is
// signalled; for any other thread, when the OS thread exits. The layers above end their
// per-thread state this way (the window layer's message queue), so that no one waits on it.
void AtThreadEnd(std::function<void()> at_end);

// TRUE and STILL_ACTIVE while the thread runs, its exit code once it has ended.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
// Takes one from the thread's suspend count and returns the count it had (0: it was running),
// or 0xFFFFFFFF with ERROR_INVALID_HANDLE.
DWORD ResumeThread(HANDLE thread);

// The calling thread's id: unique among the threads of this OS process (every machine made in
// it), multiples of four, never 0. Threads that CreateThread did not start get one when first
// asked.
DWORD GetCurrentThreadId();
// The pseudo-handle of the calling thread: GetExitCodeThread gives STILL_ACTIVE for it,
// ResumeThread 0, and a wait on it only times out, as the thread cannot end while it waits.
inline HANDLE const kCurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
inline HANDLE GetCurrentThread() {
    return kCurrentThreadHandle;
}

}  // namespace win
