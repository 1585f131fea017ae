// QvxTch's cost in CPU time on the real clock, against a floor measured in the same run: a
// controller of the benchmark's own on each touchscreen's pty streams finger strokes at the full
// rate of a 19,200-baud 8N1 line (a five-byte report every 2.6 ms) for five seconds, written a
// report at a time or a character at a time as a UART hands them over, and the driver stack (tty
// line, serial driver, QvxTch and its engine, mouse class, a timestamping sink) turns them into
// pointer records. At the same instants the same bytes go to a second pty per touchscreen, read
// by the floor: one thread that polls those ptys and feeds the bytes straight into a
// `TouchEngine` each (bench/bare_reader_floor.h). The machine's load moves both alike, so their
// ratio shows the stack's own overhead where an absolute figure varies from run to run.
//
// The stack's CPU time is the process's less the writer's (this thread), the answering threads'
// and the floor's.
//
// Counters: cpu_ms_per_1000 and floor_cpu_ms_per_1000 (CPU milliseconds per 1,000 reports),
// ratio (the stack's CPU over the floor's), core_pct (the stack's share of one core at full
// line rate), idle_core_pct (the same stack with no touch, over two seconds), p50_us, p99_us and
// max_us (from the byte that completes a report for the decoder until its pointer record
// arrives: a touching report is whole when the next report's header arrives, a lift-off with its
// own last byte), reports written, records delivered, floor_records and missing.
//
//   build/release/bench/qvx_bench --benchmark_filter=QvxTchCpuAtLineRate   (about 50 seconds)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "bench/bare_reader_floor.h"
#include "bench/percentile.h"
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

// The driver stack and the floor side by side, a pty each per touchscreen.
struct Stage {
    std::unique_ptr<QvxTchRig> rig;
    std::vector<std::unique_ptr<PtyController>> floor_lines;
    std::unique_ptr<BareReaderFloor> floor;

    std::size_t touchscreens() const { return floor_lines.size(); }
};

std::string SetUp(Stage& stage, std::size_t touchscreens) {
    std::string error;
    stage.rig = QvxTchRig::Boot(kBaudRate, error, touchscreens);
    if (!stage.rig) return error;
    for (std::size_t n = 0; n < touchscreens; ++n) {
        if (const std::uint32_t rate = stage.rig->controller(n).baud_rate(); rate != kBaudRate) {
            return "the driver left line " + std::to_string(n) + " at " + std::to_string(rate);
        }
    }
    std::vector<std::string> paths;
    for (std::size_t n = 0; n < touchscreens; ++n) {
        stage.floor_lines.push_back(PtyController::Open(error));
        if (!stage.floor_lines.back()) return error;
        paths.push_back(stage.floor_lines.back()->slave_path());
    }
    stage.floor = BareReaderFloor::Open(paths, error);
    return stage.floor ? std::string() : error;
}

// The process's CPU time, and how much of it went to the threads that are not the stack's.
struct CpuSnapshot {
    std::chrono::nanoseconds process;
    std::chrono::nanoseconds others;  // the writer (this thread) and the answering threads
    std::chrono::nanoseconds floor;
};

CpuSnapshot Snap(Stage& stage) {
    std::chrono::nanoseconds others = CpuTime(CLOCK_THREAD_CPUTIME_ID);
    for (std::size_t n = 0; n < stage.touchscreens(); ++n) {
        others += CpuTime(stage.rig->controller(n).responder_cpu_clock());
        others += CpuTime(stage.floor_lines[n]->responder_cpu_clock());
    }
    return {CpuTime(CLOCK_PROCESS_CPUTIME_ID), others, CpuTime(stage.floor->cpu_clock())};
}

std::chrono::nanoseconds StackCpu(const CpuSnapshot& from, const CpuSnapshot& to) {
    return (to.process - from.process) - (to.others - from.others) - (to.floor - from.floor);
}

struct StreamCost {
    std::chrono::nanoseconds stack_cpu{};
    std::chrono::nanoseconds floor_cpu{};
    std::size_t records = 0;
    std::size_t floor_records = 0;
    std::vector<double> latency_us;
    std::size_t missing = 0;
};

// When each report's first and last bytes were written, on one touchscreen's line.
struct WriteTimes {
    std::vector<Steady::time_point> first_byte;
    std::vector<Steady::time_point> last_byte;
};

// Pairs each record with the report it stands for: per lane, records come in the order the
// reports complete.
void Collect(const TouchStrokes& strokes, const std::vector<StampedRecord>& records,
             const std::vector<WriteTimes>& written, StreamCost& cost) {
    std::vector<std::size_t> completed;
    for (std::size_t i = 0; i < kReports; ++i) {
        for (const std::size_t report : strokes.completed_by(i))
            completed.push_back(report);
    }
    const std::size_t lanes = written.size();
    std::vector<std::size_t> next(lanes, 0);
    for (const StampedRecord& stamped : records) {
        const std::size_t lane = TouchStrokes::LaneOf(stamped.record.y, lanes);
        const std::size_t k = next[lane]++;
        if (k >= completed.size()) continue;
        const std::size_t report = completed[k];
        const Steady::time_point completing = strokes.touching(report)
                                                  ? written[lane].first_byte[report + 1]
                                                  : written[lane].last_byte[report];
        cost.latency_us.push_back(
            std::chrono::duration<double, std::micro>(stamped.at - completing).count());
    }
    for (const std::size_t seen : next)
        cost.missing += completed.size() - std::min(seen, completed.size());
}

// Writes the reports in pieces of bytes_per_write, each piece when the line would have carried
// its last character, to every touchscreen's line and the floor's, then waits for the records.
StreamCost Stream(Stage& stage, std::size_t bytes_per_write) {
    const std::size_t lanes = stage.touchscreens();
    std::vector<std::vector<std::vector<std::uint8_t>>> reports(lanes);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const TouchStrokes strokes(kReportsPerStroke, lane, lanes);
        for (std::size_t i = 0; i < kReports; ++i)
            reports[lane].push_back(strokes.report(i));
    }
    std::vector<WriteTimes> written(lanes, {std::vector<Steady::time_point>(kReports),
                                            std::vector<Steady::time_point>(kReports)});
    TimestampingPointerSink& pointer = stage.rig->pointer();
    const std::size_t seen = pointer.count();
    const std::size_t floor_seen = stage.floor->records();
    const CpuSnapshot from = Snap(stage);
    Steady::time_point due = Steady::now();
    for (std::size_t i = 0; i < kReports; ++i) {
        for (std::size_t at = 0; at < kReportSize; at += bytes_per_write) {
            const std::size_t size = std::min(bytes_per_write, kReportSize - at);
            due += kCharacterTime * static_cast<std::int64_t>(size);
            std::this_thread::sleep_until(due);
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                const auto piece = std::span(reports[lane][i]).subspan(at, size);
                const Steady::time_point t = stage.rig->controller(lane).write(piece);
                stage.floor_lines[lane]->write(piece);
                if (at == 0) written[lane].first_byte[i] = t;
                written[lane].last_byte[i] = t;
            }
        }
    }
    pointer.wait_for(seen + kReports * lanes, kRecordWait);
    const CpuSnapshot to = Snap(stage);
    StreamCost cost;
    cost.stack_cpu = StackCpu(from, to);
    cost.floor_cpu = to.floor - from.floor;
    const std::vector<StampedRecord> records = pointer.since(seen);
    cost.records = records.size();
    cost.floor_records = stage.floor->records() - floor_seen;
    Collect(TouchStrokes(kReportsPerStroke), records, written, cost);
    return cost;
}

double IdleCorePercent(Stage& stage) {
    const CpuSnapshot from = Snap(stage);
    std::this_thread::sleep_for(kIdleWindow);
    const CpuSnapshot to = Snap(stage);
    return 100.0 * std::chrono::duration<double>(StackCpu(from, to)) / kIdleWindow;
}

double MsPerThousand(std::chrono::nanoseconds cpu, std::size_t reports) {
    return std::chrono::duration<double, std::milli>(cpu).count() * 1000 /
           static_cast<double>(reports);
}

void SetCounters(benchmark::State& state, const StreamCost& cost, std::size_t touchscreens,
                 double idle_core_percent) {
    const std::size_t reports = kReports * touchscreens;
    const double stack = MsPerThousand(cost.stack_cpu, reports);
    const double floor = MsPerThousand(cost.floor_cpu, reports);
    state.counters["cpu_ms_per_1000"] = stack;
    state.counters["floor_cpu_ms_per_1000"] = floor;
    state.counters["ratio"] = floor > 0 ? stack / floor : 0;
    state.counters["core_pct"] =
        100.0 * std::chrono::duration<double>(cost.stack_cpu) / kStreamWindow;
    state.counters["idle_core_pct"] = idle_core_percent;
    state.counters["p50_us"] = Percentile(cost.latency_us, 50);
    state.counters["p99_us"] = Percentile(cost.latency_us, 99);
    state.counters["max_us"] = Percentile(cost.latency_us, 100);
    state.counters["reports"] = static_cast<double>(reports);
    state.counters["records"] = static_cast<double>(cost.records);
    state.counters["floor_records"] = static_cast<double>(cost.floor_records);
    state.counters["missing"] = static_cast<double>(cost.missing);
}

void BM_QvxTchCpuAtLineRate(benchmark::State& state) {
    const auto touchscreens = static_cast<std::size_t>(state.range(1));
    Stage stage;
    if (std::string error = SetUp(stage, touchscreens); !error.empty()) {
        if (stage.rig) stage.rig->ShutDown();
        return state.SkipWithError(error.c_str());
    }
    const double idle = IdleCorePercent(stage);
    StreamCost cost;
    for (auto _ : state)
        cost = Stream(stage, static_cast<std::size_t>(state.range(0)));
    SetCounters(state, cost, touchscreens, idle);
    state.counters["teardown_problems"] = static_cast<double>(stage.rig->ShutDown());
}
BENCHMARK(BM_QvxTchCpuAtLineRate)
    ->ArgNames({"bytes_per_write", "touchscreens"})
    ->Args({5, 1})
    ->Args({1, 1})
    ->Args({5, 8})
    ->Args({1, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx::bench
