// The waits on kernel objects, Sleep and the tick count, on the calling process's clock.
#include "platform/win32/wait.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"

namespace win {

namespace {

qvx::Nanos DeadlineOf(const qvx::Clock& clock, DWORD timeout_ms) {
    if (timeout_ms == INFINITE) return qvx::kForever;
    return qvx::DeadlineAfter(clock.now(), std::chrono::milliseconds(timeout_ms));
}

// What the calling thread's pseudo-handle stands for in a wait: the thread itself, which cannot
// end while it waits.
class CallingThread final : public Waitable {
  public:
    bool IsSignalled() const override { return false; }
};

std::shared_ptr<Waitable> WaitableOf(const Process& process, HANDLE handle) {
    static const auto calling_thread = std::make_shared<CallingThread>();
    if (handle == kCurrentThreadHandle) return calling_thread;
    return process.Object<Waitable>(handle);
}

bool NamesOneObjectTwice(std::vector<std::shared_ptr<Waitable>> objects) {
    std::sort(objects.begin(), objects.end());
    return std::adjacent_find(objects.begin(), objects.end()) != objects.end();
}

// The objects behind the handles, or an empty list with the last error set.
bool ResolveObjects(std::span<const HANDLE> handles, bool wait_all,
                    std::vector<std::shared_ptr<Waitable>>* objects) {
    if (handles.size() > MAXIMUM_WAIT_OBJECTS) return Fail(ERROR_INVALID_PARAMETER);
    const Process& process = Process::Current();
    for (const HANDLE handle : handles) {
        auto object = WaitableOf(process, handle);
        if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
        objects->push_back(std::move(object));
    }
    if (wait_all && NamesOneObjectTwice(*objects)) return Fail(ERROR_INVALID_PARAMETER);
    return true;
}

// Under the clock's lock: the result the objects give now, taking what it takes of them, or
// WAIT_TIMEOUT when they do not satisfy the wait yet.
DWORD TakeSignalled(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all) {
    if (objects.empty()) return WAIT_TIMEOUT;
    if (wait_all) {
        for (const auto& object : objects)
            if (!object->IsSignalled()) return WAIT_TIMEOUT;
        for (const auto& object : objects)
            object->Acquire();
        return WAIT_OBJECT_0;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled()) {
            objects[i]->Acquire();
            return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
    }
    return WAIT_TIMEOUT;
}

}  // namespace

DWORD WaitForObjectsOr(std::span<const HANDLE> handles, bool wait_all, DWORD timeout_ms,
                       qvx::FunctionRef<bool()> also_ready, const char* what) {
    // The list holds the objects for the wait's length, so that closing a handle meanwhile
    // frees nothing under the waiter.
    std::vector<std::shared_ptr<Waitable>> objects;
    if (!ResolveObjects(handles, wait_all, &objects)) return WAIT_FAILED;
    qvx::Clock& clock = Process::Current().clock();

    // The predicate may run several times (on the virtual clock, once on the thread that hands
    // over and once more here): the first time it is satisfied it takes the objects and keeps
    // the result, so that an auto-reset event is taken once and by this waiter only.
    DWORD result = WAIT_TIMEOUT;
    const auto ready = [&] {
        if (result != WAIT_TIMEOUT) return true;
        result = TakeSignalled(objects, wait_all);
        if (result == WAIT_TIMEOUT && also_ready())
            result = WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
        return result != WAIT_TIMEOUT;
    };
    clock.wait_until(DeadlineOf(clock, timeout_ms), ready, what);
    return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
    return WaitForObjectsOr(
        std::span(&handle, 1), false, timeout_ms, [] { return false; }, "WaitForSingleObject");
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
    if (count == 0 || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return WaitForObjectsOr(
        std::span(handles, count), wait_all != FALSE, timeout_ms, [] { return false; },
        "WaitForMultipleObjects");
}

void Sleep(DWORD ms) {
    qvx::Clock& clock = Process::Current().clock();
    if (ms != 0) {
        clock.sleep_until(DeadlineOf(clock, ms));
        return;
    }
    // A wait that is not ready when it starts and ready whenever it is looked at again: the
    // virtual clock hands over to every other thread that can run and then picks this one again
    // without moving time; the real clock's wait ends at its deadline, a nanosecond on.
    bool looked = false;
    clock.wait_until(
        qvx::DeadlineAfter(clock.now(), qvx::Nanos(1)), [&] { return std::exchange(looked, true); },
        "Sleep(0)");
    std::this_thread::yield();
}

DWORD GetTickCount() {
    return Process::Current().clock().tick_count_ms();
}

}  // namespace win
