// Local heap blocks: malloc'd memory, with a record of the live blocks so that a bad free fails.
#include "platform/win32/local_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/win32/last_error.h"

namespace win {
namespace {

struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<void*> blocks;  // guarded by lock
};

LiveBlocks& Live() {
    static LiveBlocks* live = new LiveBlocks;  // never destroyed: blocks may outlive statics
    return *live;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
    if ((flags & ~LMEM_ZEROINIT) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & LMEM_ZEROINIT) std::memset(block, 0, bytes);
    LiveBlocks& live = Live();
    std::lock_guard guard(live.lock);
    live.blocks.insert(block);
    return block;
}

HLOCAL LocalFree(HLOCAL block) {
    if (block == nullptr) return nullptr;
    LiveBlocks& live = Live();
    {
        std::lock_guard guard(live.lock);
        if (live.blocks.erase(block) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
    }
    std::free(block);
    return nullptr;
}

}  // namespace win
