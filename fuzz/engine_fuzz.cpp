// Fuzz target for the touch engine: random bytes, ticks, reply captures, reports, resets and
// configurations, checking that nothing faults and that the engine's invariants hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/decoder.h"
#include "engine/engine_config.h"
#include "engine/touch_engine.h"

namespace {

using engine::Diagnostic;
using engine::EngineConfig;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "engine invariant broken: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

struct Harness {
    engine::TouchEngine engine;
    EngineConfig config;
    std::array<std::uint8_t, 128> reply{};
    std::uint64_t pointer_events = 0;
    std::uint64_t reports_in = 0;  // direct reports
    std::uint64_t ticks = 0;
    std::uint64_t bytes_in = 0;
    std::uint64_t completions = 0;

    static void OnPointer(void* user, engine::PointerType type, std::uint32_t, std::uint16_t x,
                          std::uint16_t y) {
        auto& h = *static_cast<Harness*>(user);
        ++h.pointer_events;
        const auto t = static_cast<std::uint32_t>(type);
        Check(t >= 1 && t <= 4, "pointer type 1 to 4");
        const std::uint16_t l = engine::extent_first(h.config.extent_left_right);
        const std::uint16_t r = engine::extent_second(h.config.extent_left_right);
        const std::uint16_t top = engine::extent_first(h.config.extent_top_bottom);
        const std::uint16_t bottom = engine::extent_second(h.config.extent_top_bottom);
        Check(x >= std::min(l, r) && x <= std::max(l, r), "pointer X inside the extent");
        Check(y >= std::min(top, bottom) && y <= std::max(top, bottom),
              "pointer Y inside the extent");
    }
    static void OnBeep(void*, std::uint32_t, std::uint32_t) {}
    static void OnDiagnostic(void*, Diagnostic code) {
        const auto c = static_cast<std::uint32_t>(code);
        Check(c >= 2 && c <= 7, "diagnostic code 2 to 7 once set up");
    }
    static void OnCaptureEnded(void* user, engine::ReplyResult result) {
        auto& h = *static_cast<Harness*>(user);
        if (result != engine::ReplyResult::complete) return;
        const auto stored = h.engine.capture().reply();
        Check(stored.size() >= 2 && stored.front() == 0x01 && stored.back() == 0x0D,
              "a complete reply is framed by 0x01 and 0x0D");
    }
};

// Mostly plausible values, sometimes any 32-bit value.
std::int32_t Value(FuzzedDataProvider& in, std::int32_t low, std::int32_t high) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<std::int32_t>();
    return in.ConsumeIntegralInRange<std::int32_t>(low, high);
}

EngineConfig RandomConfig(FuzzedDataProvider& in) {
    EngineConfig c;
    c.touch_mode = in.ConsumeIntegralInRange<std::int32_t>(-1, 7);
    c.jitter_range = Value(in, 0, 60);
    c.vertical_offset_on = in.ConsumeBool();
    c.vertical_cursor_offset = Value(in, -600, 600);
    c.horizontal_offset_on = in.ConsumeBool();
    c.x_is_horizontal = in.ConsumeBool();
    c.flip_x = in.ConsumeBool();
    c.flip_y = in.ConsumeBool();
    c.kind_passes = in.ConsumeBool();
    c.extent_left_right = in.ConsumeIntegral<std::uint32_t>();
    c.extent_top_bottom = in.ConsumeIntegral<std::uint32_t>();
    c.click_at_touchdown = in.ConsumeBool();
    c.click_at_liftoff = in.ConsumeBool();
    c.click_frequency_hz = in.ConsumeIntegral<std::uint32_t>();
    c.click_duration_ms = in.ConsumeIntegral<std::uint32_t>();
    c.double_click_ticks = Value(in, 0, 20);
    c.double_click_area = Value(in, 0, 30);
    c.steady_ticks = Value(in, 0, 25);
    c.liftoff_ticks = Value(in, 0, 25);
    c.align_enable = in.ConsumeBool();
    for (std::int32_t* e : {&c.align.ul_x, &c.align.ul_y, &c.align.ll_x, &c.align.ll_y,
                            &c.align.lr_x, &c.align.lr_y, &c.align.ur_x, &c.align.ur_y}) {
        *e = Value(in, -2048, 2048);
    }
    c.touchdown_press_ticks = Value(in, 0, 10);
    c.liftoff_press_ticks = Value(in, 0, 10);
    return c;
}

void Step(Harness& h, FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
        case 1: {
            const std::vector<std::uint8_t> bytes =
                in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
            if (!bytes.empty()) ++h.completions;
            h.bytes_in += bytes.size();
            h.engine.decode(bytes);
            break;
        }
        case 2: {
            const int n = in.ConsumeIntegralInRange<int>(1, 8);
            for (int i = 0; i < n; ++i)
                h.engine.tick();
            h.ticks += static_cast<std::uint64_t>(n);
            break;
        }
        case 3: {
            const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, h.reply.size());
            h.engine.arm_capture(std::span(h.reply.data(), size),
                                 in.ConsumeIntegralInRange<std::uint32_t>(0, 3000));
            break;
        }
        case 4:
            h.config = RandomConfig(in);
            h.engine.apply(h.config);
            break;
        case 5:
            h.engine.reset();
            break;
        case 6: {
            // Named in turn: the order of a call's arguments is up to the compiler, and a seed
            // must mean the same report in the GCC replay as under libFuzzer.
            const std::int32_t x = in.ConsumeIntegralInRange<std::int32_t>(0, 2047);
            const std::int32_t y = in.ConsumeIntegralInRange<std::int32_t>(0, 2047);
            const bool touching = in.ConsumeBool();
            const std::uint32_t kind = in.ConsumeIntegralInRange<std::uint32_t>(0, 1);
            ++h.reports_in;
            h.engine.report(x, y, touching, kind);
            break;
        }
        case 7:
            h.engine.disarm_capture();
            break;
    }
}

void CheckInvariants(const Harness& h) {
    const engine::Decoder& d = h.engine.decoder();
    const engine::EngineCounters& n = h.engine.counters();
    Check(d.index() <= engine::Decoder::kIndexLimit, "decoder index within its bound");
    Check(d.skip_count() <= engine::Decoder::kSkipAfterError, "skip count at most 50");
    Check(h.engine.bytes_wanted() <= engine::Decoder::kReportSize, "bytes wanted at most 5");
    const auto& capture = h.engine.capture();
    Check(static_cast<std::int64_t>(capture.length()) <= std::max<std::int64_t>(capture.limit(), 0),
          "reply length within its limit");
    Check(n.events == h.pointer_events, "event counter matches the pointer callbacks");
    Check(n.bytes_received == h.bytes_in, "every byte counted");
    Check(n.read_completions == h.completions, "every decode call counted");
    Check(n.reports_decoded * 5 <= n.bytes_received, "each decoded report took five bytes");
    const std::uint64_t reports = n.reports_decoded + h.reports_in;
    Check(n.touchdowns_kind0 + n.touchdowns_kind1 <= reports, "touch-downs come from reports");
    Check(n.liftoffs_without_touch <= reports, "lift-offs without touch come from reports");
    Check(n.held <= reports, "held reports come from reports");
    Check(n.synthesised_liftoffs <= h.ticks, "synthesised lift-offs come from ticks");
    Check(n.diagnostic(Diagnostic::liftoff_without_touch) == n.liftoffs_without_touch,
          "diagnostic 6 counted with its counter");
    Check(n.tick_overlaps == 0 && n.diagnostic(Diagnostic::reentered) == 0,
          "no re-entry without overlapping callers");
    Check(n.diagnostic(Diagnostic::incomplete_set_up) == 0, "set up completely");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Harness h;
    h.config = RandomConfig(in);
    engine::EngineCallbacks callbacks{&h, Harness::OnPointer, Harness::OnBeep,
                                      Harness::OnDiagnostic, Harness::OnCaptureEnded};
    Check(h.engine.set_up(callbacks, h.config), "set up");
    while (in.remaining_bytes() > 0) {
        Step(h, in);
        CheckInvariants(h);
    }
    return 0;
}
