// Kernel memory: allocations carry a four-character tag, and the kernel counts what each tag
// still holds, so that a test can show that a driver gave back everything it took.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/nt/types.h"

namespace nt {

enum class POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
inline constexpr POOL_TYPE NonPagedPool = POOL_TYPE::NonPagedPool;
inline constexpr POOL_TYPE PagedPool = POOL_TYPE::PagedPool;

// 'QvxT' as the platform writes a tag: the first character in the lowest byte.
constexpr ULONG PoolTag(const char (&text)[5]) {
    return static_cast<ULONG>(static_cast<unsigned char>(text[0])) |
           static_cast<ULONG>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<unsigned char>(text[3])) << 24;
}
std::string PoolTagText(ULONG tag);

class Pool {
  public:
    struct TagUse {
        std::string tag;
        std::size_t blocks = 0;
        std::size_t bytes = 0;
    };

    Pool() = default;
    ~Pool();  // frees whatever is left (after the owner has read Outstanding())
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Zero-filled memory aligned for any type; nullptr only when the host is out of memory.
    void* Allocate(ULONG tag, std::size_t size);
    // False when the block is not a live allocation of this pool.
    bool Free(void* block);
    std::vector<TagUse> Outstanding() const;

  private:
    struct Block {
        ULONG tag;
        std::size_t size;
    };
    mutable std::mutex mutex_;
    std::unordered_map<void*, Block> live_;
};

PVOID ExAllocatePoolWithTag(POOL_TYPE type, std::size_t size, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE type, std::size_t size);
void ExFreePool(PVOID block);
void ExFreePoolWithTag(PVOID block, ULONG tag);

}  // namespace nt
