// Tagged kernel memory with per-tag accounting.
#include "platform/nt/pool.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/nt/fault_injection.h"
#include "platform/nt/kernel.h"
#include "platform/nt/thread.h"

namespace nt {

std::string PoolTagText(ULONG tag) {
    std::string text;
    // Reads the bytes from lowest to highest, the reverse of PoolTag: PoolTag("None") gives back
    // "None". The text is always four characters, even when some bytes are zero.
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>((tag >> (8 * i)) & 0xFF);
    return text;
}

Pool::~Pool() {
    for (auto& [block, info] : live_)
        std::free(block);
}

void* Pool::Allocate(ULONG tag, std::size_t size) {
    // The size is rounded up to a multiple of 16, which aligned_alloc requires, and 16 more bytes
    // are added: size 20 allocates 48 and size 0 allocates 16. Only the requested bytes are
    // zeroed.
    void* block = std::aligned_alloc(16, (size + 15) / 16 * 16 + 16);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    std::lock_guard held(mutex_);
    live_.emplace(block, Block{tag, size});
    return block;
}

bool Pool::Free(void* block) {
    {
        std::lock_guard held(mutex_);
        // An unknown or already freed block returns false and is not passed to free.
        if (live_.erase(block) == 0) return false;
    }
    std::free(block);
    return true;
}

std::vector<Pool::TagUse> Pool::Outstanding() const {
    std::map<ULONG, TagUse> by_tag;
    {
        std::lock_guard held(mutex_);
        for (const auto& [block, info] : live_) {
            // Keyed by the numeric tag, so the result is ordered by tag value.
            TagUse& use = by_tag[info.tag];
            use.tag = PoolTagText(info.tag);
            ++use.blocks;
            use.bytes += info.size;
        }
    }
    std::vector<TagUse> result;
    for (auto& [tag, use] : by_tag)
        result.push_back(use);
    return result;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE /*type*/, std::size_t size, ULONG tag) {
    Kernel& kernel = CurrentKernel();
    // An injected fault fails the allocation before the pool is touched.
    if (kernel.faults().ShouldFail(Fault::PoolAllocation)) return nullptr;
    return kernel.pool().Allocate(tag, size);
}

PVOID ExAllocatePool(POOL_TYPE type, std::size_t size) {
    return ExAllocatePoolWithTag(type, size, PoolTag("None"));
}

void ExFreePool(PVOID block) {
    Kernel& kernel = CurrentKernel();
    // A null pointer counts as a bad free too.
    if (block == nullptr || !kernel.pool().Free(block)) {
        kernel.Violate(ViolationKind::BadPoolFree, "ExFreePool of a block that is not allocated");
    }
}

void ExFreePoolWithTag(PVOID block, ULONG /*tag*/) {
    ExFreePool(block);
}

}  // namespace nt
