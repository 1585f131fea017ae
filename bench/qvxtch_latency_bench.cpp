// QvxTch end to end on the real clock, report by report: a controller of the benchmark's own on
// a pty's master writes 10,000 five-byte touch reports, one every 2 ms so that none queue
// behind another, and waits after each write for the pointer records it brings to reach the
// timestamping sink through the tty line, the serial driver, QvxTch and its engine, and the
// mouse class.
//
// Counters, in microseconds:
//   p50_us, p99_us, max_us        from the last byte of a report until its record arrives
//   done_p50_us ...               from the write that let the decoder complete the report: the
//                                 decoder knows a touching report is whole only when the next
//                                 report's header arrives, so a touching report's record waits
//                                 for the next report; a lift-off's comes with its own last byte
//   liftoff_p50_us, liftoff_p99_us  lift-off reports only, where the two coincide
// and the records, the missing ones, and the click sounds (one per touch-down).
//
//   build/release/bench/qvx_bench --benchmark_filter=QvxTchReportLatency   (about 25 seconds)
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/percentile.h"
#include "bench/qvxtch_rig.h"
#include "bench/touch_strokes.h"

namespace qvx::bench {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::uint32_t kBaudRate = 9600;
constexpr std::size_t kReports = 10000;
constexpr std::size_t kReportsPerStroke = 10;  // touch-down, eight stream reports, lift-off
constexpr auto kReportSpacing = 2ms;
constexpr auto kRecordWait = 200ms;

struct LatencySamples {
    std::vector<double> from_report_us;      // from the report's own last byte
    std::vector<double> from_completion_us;  // from the write that completed it for the decoder
    std::vector<double> liftoff_us;
    std::size_t missing = 0;
};

double Microseconds(Steady::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Pairs the records that the write of report `index` brought with the reports it completed.
void Collect(const TouchStrokes& strokes, const std::vector<StampedRecord>& records,
             const std::vector<Steady::time_point>& written, std::size_t index,
             LatencySamples& samples) {
    const std::vector<std::size_t> completed = strokes.completed_by(index);
    const std::size_t paired = std::min(records.size(), completed.size());
    for (std::size_t k = 0; k < paired; ++k) {
        const double from_report = Microseconds(records[k].at - written[completed[k]]);
        samples.from_report_us.push_back(from_report);
        samples.from_completion_us.push_back(Microseconds(records[k].at - written[index]));
        if (!strokes.touching(completed[k])) samples.liftoff_us.push_back(from_report);
    }
    samples.missing += completed.size() - paired;
}

// Writes the reports one per slot, waiting after each write for the records it completes.
LatencySamples Measure(QvxTchRig& rig, std::size_t reports) {
    const TouchStrokes strokes(kReportsPerStroke);
    LatencySamples samples;
    samples.from_report_us.reserve(reports);
    samples.from_completion_us.reserve(reports);
    std::vector<Steady::time_point> written(reports);
    std::size_t seen = rig.pointer().count();
    Steady::time_point slot = Steady::now();
    for (std::size_t i = 0; i < reports; ++i) {
        slot = std::max(slot + kReportSpacing, Steady::now());
        std::this_thread::sleep_until(slot);
        written[i] = rig.controller().write(strokes.report(i));
        rig.pointer().wait_for(seen + strokes.completed_by(i).size(), kRecordWait);
        const std::vector<StampedRecord> records = rig.pointer().since(seen);
        Collect(strokes, records, written, i, samples);
        seen += records.size();
    }
    return samples;
}

void SetCounters(benchmark::State& state, const LatencySamples& samples) {
    state.counters["p50_us"] = Percentile(samples.from_report_us, 50);
    state.counters["p99_us"] = Percentile(samples.from_report_us, 99);
    state.counters["max_us"] = Percentile(samples.from_report_us, 100);
    state.counters["done_p50_us"] = Percentile(samples.from_completion_us, 50);
    state.counters["done_p99_us"] = Percentile(samples.from_completion_us, 99);
    state.counters["done_max_us"] = Percentile(samples.from_completion_us, 100);
    state.counters["liftoff_p50_us"] = Percentile(samples.liftoff_us, 50);
    state.counters["liftoff_p99_us"] = Percentile(samples.liftoff_us, 99);
    state.counters["records"] = static_cast<double>(samples.from_report_us.size());
    state.counters["missing"] = static_cast<double>(samples.missing);
}

void BM_QvxTchReportLatency(benchmark::State& state) {
    std::string error;
    const std::unique_ptr<QvxTchRig> rig = QvxTchRig::Boot(kBaudRate, error);
    if (!rig) return state.SkipWithError(error.c_str());
    Measure(*rig, kReportsPerStroke);  // one stroke to warm the path up
    LatencySamples samples;
    for (auto _ : state)
        samples = Measure(*rig, kReports);
    SetCounters(state, samples);
    state.counters["clicks"] = static_cast<double>(rig->beeps());
    state.counters["teardown_problems"] = static_cast<double>(rig->ShutDown());
}
BENCHMARK(BM_QvxTchReportLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx::bench
