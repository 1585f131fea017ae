// QvxTch's cost in CPU time on the real clock: a controller of the benchmark's own on a pty's
// master streams finger strokes at the full rate of a 19,200-baud 8N1 line (a five-byte report
// every 2.6 ms) for five seconds, written a report at a time or a character at a time as a UART
// hands them over, and the driver stack (tty line, serial driver, QvxTch and its engine, mouse
// class, a timestamping sink) turns them into pointer records. The process's CPU time is taken
// less the writer's (this thread) and the answering thread's.
//
// Counters: cpu_ms_per_1000 (CPU milliseconds per 1,000 reports), core_pct (share of one core
// at full line rate), idle_core_pct (the same stack with no touch, over two seconds), reports
// written and records delivered.
//
//   build/release/bench/qvx_bench --benchmark_filter=QvxTchCpuAtLineRate   (about 20 seconds)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "bench/qvxtch_rig.h"
#include "bench/touch_strokes.h"

namespace qvx::bench {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::uint32_t kBaudRate = 19200;
constexpr std::int64_t kBitsPerCharacter = 10;  // start, eight data bits, stop
constexpr std::size_t kReportSize = 5;
constexpr std::size_t kReportsPerStroke = 10;  // touch-down, eight stream reports, lift-off
constexpr auto kIdleWindow = 2s;
constexpr auto kStreamWindow = 5s;
constexpr auto kRecordWait = 1s;

constexpr std::chrono::nanoseconds kCharacterTime(1'000'000'000 * kBitsPerCharacter / kBaudRate);
constexpr auto kReportTime = kCharacterTime * kReportSize;
// Whole strokes that fill the window.
constexpr std::size_t kReports =
    static_cast<std::size_t>(kStreamWindow / kReportTime) / kReportsPerStroke * kReportsPerStroke;

std::chrono::nanoseconds CpuTime(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The process's CPU time, and how much of it the writer and the answering thread used.
struct CpuSnapshot {
    std::chrono::nanoseconds process;
    std::chrono::nanoseconds others;
};

CpuSnapshot Snap(const PtyController& controller) {
    return {CpuTime(CLOCK_PROCESS_CPUTIME_ID),
            CpuTime(CLOCK_THREAD_CPUTIME_ID) + CpuTime(controller.responder_cpu_clock())};
}

std::chrono::nanoseconds StackCpu(const CpuSnapshot& from, const CpuSnapshot& to) {
    return (to.process - from.process) - (to.others - from.others);
}

struct StreamCost {
    std::chrono::nanoseconds stack_cpu{};
    std::size_t records = 0;
};

// Writes the reports in pieces of bytes_per_write, each piece when the line would have carried
// its last character, then waits for the records.
StreamCost Stream(QvxTchRig& rig, std::size_t bytes_per_write) {
    const TouchStrokes strokes(kReportsPerStroke);
    const std::size_t seen = rig.pointer().count();
    const CpuSnapshot from = Snap(rig.controller());
    Steady::time_point due = Steady::now();
    for (std::size_t i = 0; i < kReports; ++i) {
        const std::vector<std::uint8_t> report = strokes.report(i);
        for (std::size_t at = 0; at < report.size(); at += bytes_per_write) {
            const std::size_t size = std::min(bytes_per_write, report.size() - at);
            due += kCharacterTime * static_cast<std::int64_t>(size);
            std::this_thread::sleep_until(due);
            rig.controller().write(std::span(report).subspan(at, size));
        }
    }
    rig.pointer().wait_for(seen + kReports, kRecordWait);
    const CpuSnapshot to = Snap(rig.controller());
    return {StackCpu(from, to), rig.pointer().count() - seen};
}

double IdleCorePercent(QvxTchRig& rig) {
    const CpuSnapshot from = Snap(rig.controller());
    std::this_thread::sleep_for(kIdleWindow);
    const CpuSnapshot to = Snap(rig.controller());
    return 100.0 * std::chrono::duration<double>(StackCpu(from, to)) / kIdleWindow;
}

void SetCounters(benchmark::State& state, const StreamCost& cost, double idle_core_percent) {
    const auto per_report =
        std::chrono::duration<double, std::milli>(cost.stack_cpu) / static_cast<double>(kReports);
    state.counters["cpu_ms_per_1000"] = per_report.count() * 1000;
    state.counters["core_pct"] = 100.0 * (per_report / kReportTime);
    state.counters["idle_core_pct"] = idle_core_percent;
    state.counters["reports"] = static_cast<double>(kReports);
    state.counters["records"] = static_cast<double>(cost.records);
}

void BM_QvxTchCpuAtLineRate(benchmark::State& state) {
    std::string error;
    const std::unique_ptr<QvxTchRig> rig = QvxTchRig::Boot(kBaudRate, error);
    if (!rig) return state.SkipWithError(error.c_str());
    if (const std::uint32_t rate = rig->controller().baud_rate(); rate != kBaudRate) {
        const std::string message = "the driver left the line at " + std::to_string(rate);
        return state.SkipWithError(message.c_str());
    }
    const double idle = IdleCorePercent(*rig);
    StreamCost cost;
    for (auto _ : state)
        cost = Stream(*rig, static_cast<std::size_t>(state.range(0)));
    SetCounters(state, cost, idle);
    state.counters["teardown_problems"] = static_cast<double>(rig->ShutDown());
}
BENCHMARK(BM_QvxTchCpuAtLineRate)
    ->ArgName("bytes_per_write")
    ->Arg(5)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx::bench
