// Touch engine throughput: decoding, the coordinate pipeline and the touch mode for a realistic
// stream of reports, and the tick. The fastest serial line delivers 384 reports per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine_config.h"
#include "engine/touch_engine.h"

namespace {

using engine::EngineConfig;
using engine::TouchEngine;

struct Sink {
    std::uint64_t events = 0;
    std::uint64_t position_sum = 0;
};

void OnPointer(void* user, engine::PointerType, std::uint32_t, std::uint16_t x, std::uint16_t y) {
    auto* sink = static_cast<Sink*>(user);
    ++sink->events;
    sink->position_sum += x + y;
}
void OnBeep(void*, std::uint32_t, std::uint32_t) {}
void OnDiagnostic(void*, engine::Diagnostic) {}

// The registry defaults: touch mode 1, dead zone 4, full extent, click at touch-down. The heavy
// variant adds the alignment correction and both cursor offsets.
EngineConfig BenchConfig(bool heavy) {
    EngineConfig c;
    c.touch_mode = 1;
    c.jitter_range = 4;
    c.x_is_horizontal = 1;
    c.extent_left_right = engine::pack_extent(0, 65535);
    c.extent_top_bottom = engine::pack_extent(0, 65535);
    c.click_at_touchdown = 1;
    c.click_frequency_hz = 1500;
    c.click_duration_ms = 200;
    c.double_click_ticks = 9;
    c.double_click_area = 4;
    c.steady_ticks = 4;
    c.liftoff_ticks = 2;
    if (heavy) {
        c.align_enable = 1;
        c.align = {12, -7, 9, 4, -11, 6, 3, -5, 0, 0};
        c.vertical_offset_on = 1;
        c.vertical_cursor_offset = 60;
        c.horizontal_offset_on = 1;
    }
    return c;
}

void AppendReport(std::vector<std::uint8_t>& out, std::uint8_t status, int x, int y) {
    const int x14 = x << 3;
    const int y14 = y << 3;
    out.push_back(status);
    out.push_back(static_cast<std::uint8_t>(x14 & 0x7F));
    out.push_back(static_cast<std::uint8_t>(x14 >> 7));
    out.push_back(static_cast<std::uint8_t>(y14 & 0x7F));
    out.push_back(static_cast<std::uint8_t>(y14 >> 7));
}

// One touch: touch-down, 100 stream reports along a wobbly diagonal, lift-off.
constexpr int kReportsPerTouch = 102;
std::vector<std::uint8_t> TouchStream() {
    std::vector<std::uint8_t> bytes;
    AppendReport(bytes, 0xC0, 200, 300);
    for (int i = 1; i <= 100; ++i) {
        AppendReport(bytes, 0xC0, 200 + 15 * i + (i % 3), 300 + 12 * i - (i % 4));
    }
    AppendReport(bytes, 0x80, 1700, 1500);
    return bytes;
}

struct Bench {
    Sink sink;
    TouchEngine engine;
    std::vector<std::uint8_t> stream = TouchStream();

    explicit Bench(bool heavy) {
        engine::EngineCallbacks callbacks{&sink, OnPointer, OnBeep, OnDiagnostic, nullptr};
        engine.set_up(callbacks, BenchConfig(heavy));
    }
};

void SetRate(benchmark::State& state, std::int64_t reports) {
    state.SetItemsProcessed(reports);
    state.counters["reports_per_second"] =
        benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
}

// Each report arrives in its own read, as on a serial line.
void BM_DecodeReportPerRead(benchmark::State& state) {
    Bench b(state.range(0) != 0);
    const std::span<const std::uint8_t> stream(b.stream);
    for (auto _ : state) {
        for (std::size_t i = 0; i < stream.size(); i += 5)
            b.engine.decode(stream.subspan(i, 5));
    }
    benchmark::DoNotOptimize(b.sink.position_sum);
    SetRate(state, static_cast<std::int64_t>(state.iterations()) * kReportsPerTouch);
}
BENCHMARK(BM_DecodeReportPerRead)->ArgName("aligned")->Arg(0)->Arg(1);

// A whole touch in one read: what the read sizing gives when bytes queue up.
void BM_DecodeTouchPerRead(benchmark::State& state) {
    Bench b(state.range(0) != 0);
    for (auto _ : state)
        b.engine.decode(b.stream);
    benchmark::DoNotOptimize(b.sink.position_sum);
    SetRate(state, static_cast<std::int64_t>(state.iterations()) * kReportsPerTouch);
}
BENCHMARK(BM_DecodeTouchPerRead)->ArgName("aligned")->Arg(0)->Arg(1);

// The tick while a touch is in progress (lift-off watch, no lift-off due).
void BM_TickWhileTouching(benchmark::State& state) {
    Bench b(false);
    EngineConfig config = BenchConfig(false);
    config.liftoff_ticks = 0x7FFFFFFF;
    b.engine.apply(config);
    b.engine.report(500, 500, true, 1);
    for (auto _ : state)
        b.engine.tick();
    benchmark::DoNotOptimize(b.sink.events);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TickWhileTouching);

}  // namespace
