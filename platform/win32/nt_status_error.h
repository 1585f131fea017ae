// The kernel status behind a failed request as user mode sees it (GetLastError's value).
#pragma once

#include "platform/base/status.h"
#include "platform/win32/win_types.h"

namespace win {

// The platform's conversion: the table of known statuses, a status with the customer bit (the
// drivers' private 0xFFFF0001..0xFFFF0006) unchanged, ERROR_MR_MID_NOT_FOUND for any other
// status without a mapping (see qvx::Win32ErrorFromNtStatus).
inline ULONG RtlNtStatusToDosError(NTSTATUS status) {
    return qvx::Win32ErrorFromNtStatus(status);
}

}  // namespace win
