// The last error lives per OS thread, as on the platform.
#include "platform/win32/last_error.h"

namespace win {

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return last_error;
}

void SetLastError(DWORD error) {
    last_error = error;
}

}  // namespace win
