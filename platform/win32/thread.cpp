// Threads started on the process's clock, their exit codes, and the joining of their OS threads.
#include "platform/win32/thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace win {

namespace {

// What ExitThread throws and the start routine's frame catches. It derives from nothing, so
// that a `catch (const std::exception&)` in the routine lets it pass.
struct ExitThreadUnwind {
    DWORD exit_code;
};

// Thread ids share no range with the ids of processes made in tests (0x40000000 and up).
// FIXME: ids are unique in one OS process; when thread messages cross programs through the
// host, the host must hand them out.
DWORD NextThreadId() {
    static std::atomic<DWORD> next{0x1000};
    return next.fetch_add(4);
}

thread_local DWORD current_thread_id = 0;
thread_local Thread* current_thread = nullptr;  // set while a CreateThread routine runs

// What AtThreadEnd registered on this thread.
struct ThreadEndCalls {
    std::vector<std::function<void()>> calls;
    void Run() {
        while (!calls.empty()) {
            auto call = std::move(calls.back());
            calls.pop_back();
            call();
        }
    }
    ~ThreadEndCalls() { Run(); }
};
thread_local ThreadEndCalls thread_end_calls;

// The body of every thread CreateThread starts: bound to its process, waiting out its suspend
// count, then the routine, then the exit code and the handle's signal.
void RunThread(Process& process, const std::shared_ptr<Thread>& self,
               const std::function<DWORD()>& routine) {
    ProcessScope scope(process);
    current_thread_id = self->id();
    current_thread = self.get();
    qvx::Clock& clock = process.clock();

    bool run = false;
    clock.wait_until(
        qvx::kForever,
        [&] {
            run = !self->suspended();
            return run || self->start_cancelled();
        },
        "CREATE_SUSPENDED");

    DWORD exit_code = 0;
    if (run) {
        try {
            exit_code = routine();
        } catch (const ExitThreadUnwind& exit) {
            exit_code = exit.exit_code;
        }
    }
    current_thread = nullptr;
    thread_end_calls.Run();
    clock.update([&] { self->End(exit_code); });
}

}  // namespace

void ProcessThreads::Add(std::shared_ptr<Thread> thread, qvx::ClockThread os_thread) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(thread), std::move(os_thread)});
}

void ProcessThreads::JoinEnded() {
    std::vector<Entry> ended;
    {
        std::lock_guard lock(mutex_);
        std::vector<Entry> running;
        for (Entry& entry : entries_)
            (entry.os_thread.finished() ? ended : running).push_back(std::move(entry));
        entries_.swap(running);
    }
    // Each OS thread has left the clock; the joins (in the entries' destructors) end at once.
}

void ProcessThreads::JoinAll() {
    for (;;) {
        std::vector<Entry> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(entries_);
        }
        if (running.empty()) return;
        clock_.update([&] {
            for (Entry& entry : running)
                entry.thread->CancelStart();
        });
        // The joins wait on the clock for each thread to return; a thread may start others on
        // its way out, which the next round joins.
        running.clear();
    }
}

HANDLE CreateThread(const void* /*security_attributes*/, DWORD /*stack_size*/,
                    std::function<DWORD()> routine, DWORD creation_flags, DWORD* thread_id) {
    if ((creation_flags & ~CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Process& process = Process::Current();
    process.threads().JoinEnded();
    const DWORD id = NextThreadId();
    auto thread = std::make_shared<Thread>(id, (creation_flags & CREATE_SUSPENDED) != 0);
    qvx::ClockThread os_thread = process.clock().start_thread(
        process.name() + " thread " + std::to_string(id),
        [&process, thread, routine = std::move(routine)] { RunThread(process, thread, routine); });
    process.threads().Add(thread, std::move(os_thread));
    if (thread_id != nullptr) *thread_id = id;
    return process.AddHandle(std::move(thread));
}

HANDLE CreateThread(const void* security_attributes, DWORD stack_size,
                    LPTHREAD_START_ROUTINE routine, void* parameter, DWORD creation_flags,
                    DWORD* thread_id) {
    return CreateThread(
        security_attributes, stack_size, [routine, parameter] { return routine(parameter); },
        creation_flags, thread_id);
}

void AtThreadEnd(std::function<void()> at_end) {
    thread_end_calls.calls.push_back(std::move(at_end));
}

void ExitThread(DWORD exit_code) {
    if (current_thread == nullptr) {
        std::fputs("win32: ExitThread on a thread that CreateThread did not start\n", stderr);
        std::abort();
    }
    throw ExitThreadUnwind{exit_code};
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exit_code) {
    if (handle == kCurrentThreadHandle) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    Process& process = Process::Current();
    const auto thread = process.Object<Thread>(handle);
    if (thread == nullptr) return Fail(ERROR_INVALID_HANDLE);
    auto held = process.clock().lock();
    *exit_code = thread->exit_code();
    return TRUE;
}

DWORD ResumeThread(HANDLE handle) {
    if (handle == kCurrentThreadHandle) return 0;
    Process& process = Process::Current();
    const auto thread = process.Object<Thread>(handle);
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFF;
    }
    LONG previous = 0;
    process.clock().update([&] { previous = thread->Resume(); });
    return static_cast<DWORD>(previous);
}

DWORD GetCurrentThreadId() {
    if (current_thread_id == 0) current_thread_id = NextThreadId();
    return current_thread_id;
}

}  // namespace win
