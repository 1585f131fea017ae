// Waiting on kernel objects, sleeping and the tick count, all on the process's clock, so that a
// five-second time-out in a test costs no wall-clock time.
#pragma once

#include <span>

#include "platform/base/function_ref.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/win_types.h"

namespace win {

// A kernel object that a wait can be satisfied by (an event, a thread). Both calls are made with
// the clock's lock held (Process::clock().lock()), which guards the state they read and change;
// whoever changes that state does so under the same lock and then calls clock.notify().
class Waitable : public KernelObject {
  public:
    virtual bool IsSignalled() const = 0;
    // What a satisfied wait does to the object: an auto-reset event resets, so that it releases
    // exactly one waiter. Called only when IsSignalled() holds.
    virtual void Acquire() {}
};

// The one wait of the layer. It waits until one of the objects (wait_all: all of them at once)
// is signalled, or until also_ready() holds, or until timeout_ms passes (INFINITE: never).
// Returns WAIT_OBJECT_0 + i for the first signalled object (WAIT_OBJECT_0 when all are),
// WAIT_OBJECT_0 + handles.size() when also_ready() ended it, WAIT_TIMEOUT, or WAIT_FAILED with
// the last error: ERROR_INVALID_HANDLE for a handle that is not open or not waitable,
// ERROR_INVALID_PARAMETER for more than MAXIMUM_WAIT_OBJECTS handles or a wait-all that names
// one object twice. The objects are checked before also_ready().
//
// also_ready() runs under the clock's lock, possibly on another thread, and must not block.
// This is where MsgWaitForMultipleObjects sits: the window layer passes "a message waits in this
// thread's queue" as also_ready() and calls clock.notify() when it queues one.
DWORD WaitForObjectsOr(std::span<const HANDLE> handles, bool wait_all, DWORD timeout_ms,
                       qvx::FunctionRef<bool()> also_ready, const char* what = "wait");

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
// As WaitForObjectsOr without an extra condition; a count of 0 is ERROR_INVALID_PARAMETER.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms);

// Sleeps on the clock. Sleep(0) gives the processor to the other threads that can run and
// comes back without moving time; Sleep(INFINITE) never returns.
void Sleep(DWORD ms);
// Milliseconds since the clock was made (the machine's start), wrapping at 2^32.
DWORD GetTickCount();

}  // namespace win
