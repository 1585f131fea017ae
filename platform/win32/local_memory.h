// The process's local heap as far as the system's code uses it: the blocks that FormatMessage
// allocates for its caller and the caller frees with LocalFree.
#pragma once

#include <cstddef>

#include "platform/win32/win_types.h"

namespace win {

using HLOCAL = void*;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// A fixed block (its handle is its address); null with ERROR_NOT_ENOUGH_MEMORY when there is
// no memory, or ERROR_INVALID_PARAMETER for flags other than LMEM_FIXED and LMEM_ZEROINIT
// (movable blocks are not kept here).
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);

// Null on success (also for a null handle); a handle that is not a live block of LocalAlloc is
// returned unchanged with ERROR_INVALID_HANDLE, so a block freed twice is caught.
HLOCAL LocalFree(HLOCAL block);

}  // namespace win
