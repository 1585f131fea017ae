// Events: kernel objects that a thread signals and others wait for (wait.h), manual-reset or
// auto-reset, unnamed or named within the machine.
#pragma once

#include "platform/win32/wait.h"
#include "platform/win32/win_types.h"

// Access rights of an event (OpenEvent); the stand-in grants every right to every caller.
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

namespace win {

// The object behind an event handle. Its state is guarded by the clock's lock.
class Event final : public Waitable {
  public:
    Event(bool manual_reset, bool signalled) : manual_reset_(manual_reset), signalled_(signalled) {}

    bool IsSignalled() const override { return signalled_; }
    void Acquire() override {
        if (!manual_reset_) signalled_ = false;
    }
    void Set() { signalled_ = true; }
    void Reset() { signalled_ = false; }

  private:
    const bool manual_reset_;
    bool signalled_;  // guarded by the clock's lock
};

// A new event, or with a name that an event of the machine already has, a new handle to that
// event (its reset kind and state stay as they are) with the last error ERROR_ALREADY_EXISTS;
// otherwise the last error is ERROR_SUCCESS. A null or empty name makes an unnamed event. Names
// are compared as written (case matters). The security attributes are not looked at: handles
// are not inherited and every caller may use every event.
HANDLE CreateEvent(const void* security_attributes, BOOL manual_reset, BOOL initial_state,
                   const char* name);
// A new handle to the machine's event of that name; NULL with ERROR_FILE_NOT_FOUND when there
// is none. The access asked for is not checked.
HANDLE OpenEvent(DWORD desired_access, BOOL inherit_handle, const char* name);

// FALSE with ERROR_INVALID_HANDLE for a handle that is not an event of the calling process.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

}  // namespace win
