// The calling thread's last error, which every call that fails with FALSE or a null handle sets.
#pragma once

#include "platform/win32/win_types.h"

namespace win {

DWORD GetLastError();
void SetLastError(DWORD error);

// Sets the last error and returns FALSE: the tail of every failing BOOL call.
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace win
