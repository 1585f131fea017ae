// The decode, report and tick paths never allocate: every operator new in this program is
// counted while a path runs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/tests/engine_recorder.h"
#include "engine/touch_engine.h"

namespace {

// The replaced operator new reads these atomics, so every allocation in the program passes through
// them.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

// The count rises only while g_counting is set. A size of 0 is turned into 1, so a null from
// malloc(0) cannot be mistaken for failure and throw bad_alloc.
void* counted_allocation(std::size_t size) {
    if (g_counting.load()) ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Replacing the global array and non-array new routes every heap allocation through
// counted_allocation.
void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
// Memory comes from malloc, so each delete form, sized ones included, releases it with std::free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace engine {
namespace {

// Counts the allocations made while it lives.
class AllocationCounter {
  public:
    // The count is reset before counting is switched on. Only allocations made while this object
    // lives are therefore counted.
    AllocationCounter() {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationCounter() { g_counting = false; }
    int count() const { return g_allocations.load(); }
};

void ignore_pointer(void*, PointerType, std::uint32_t, std::uint16_t, std::uint16_t) {}
void ignore_beep(void*, std::uint32_t, std::uint32_t) {}
void ignore_diagnostic(void*, Diagnostic) {}
void ignore_capture(void*, ReplyResult) {}

TEST(NoAllocation, DecodeReportTickAndCaptureRunWithoutTheHeap) {
    // Jitter, alignment, both cursor offsets and both clicks are switched on so their code runs
    // under the counter. The callbacks do nothing, so they add no allocations of their own.
    EngineConfig config = testing::readable_config();
    config.jitter_range = 4;
    config.align_enable = 1;
    config.align.ll_x = 12;
    config.vertical_offset_on = 1;
    config.vertical_cursor_offset = 40;
    config.horizontal_offset_on = 1;
    config.click_at_touchdown = 1;
    config.click_at_liftoff = 1;
    EngineCallbacks callbacks{nullptr, ignore_pointer, ignore_beep, ignore_diagnostic,
                              ignore_capture};

    // A touch-down, a stream, a lift-off, a stray byte, a framed reply and garbage.
    const std::vector<std::uint8_t> stream{0xC0, 0x10, 0x08, 0x20, 0x08, 0xC0, 0x30, 0x08,
                                           0x40, 0x08, 0x80, 0x30, 0x08, 0x40, 0x08, 0x05,
                                           0x01, 0x41, 0x0D, 0xC0, 0x00, 0x00};
    // The reply buffer, the engine and set_up() all come before the counter, so their allocations
    // are not counted.
    std::array<std::uint8_t, 80> reply{};
    for (int mode = 0; mode <= 6; ++mode) {
        config.touch_mode = mode;
        TouchEngine engine;
        ASSERT_TRUE(engine.set_up(callbacks, config));
        AllocationCounter counter;
        // Every round decodes the stream twice, reports, ticks, arms a capture and resets. The
        // counter spans all 20 rounds.
        for (int round = 0; round < 20; ++round) {
            engine.decode(stream);
            engine.report(500, 600, true, round % 2);
            engine.tick();
            engine.arm_capture(reply, 1000);
            engine.decode(stream);
            engine.tick();
            engine.reset();
        }
        EXPECT_EQ(counter.count(), 0) << "touch mode " << mode;
    }
}

TEST(NoAllocation, CounterSeesAllocations) {
    AllocationCounter counter;
    // This guards against a counter that never counts. A new vector of 100 ints allocates at least
    // the vector object and its storage.
    auto* p = new std::vector<int>(100);
    delete p;
    EXPECT_GE(counter.count(), 2);
}

}  // namespace
}  // namespace engine
