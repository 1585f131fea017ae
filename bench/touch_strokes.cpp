// Finger strokes as five-byte reports.
#include "bench/touch_strokes.h"

#include <algorithm>

#include "sim/touch_reports.h"

namespace qvx::bench {
namespace {

// 16 raw units per report: well outside the default dead zone of 4 engine units.
constexpr int kStepUnits = 16;
constexpr int kLowUnits = 200;
constexpr int kSpanUnits = 1600;

sim::RawPoint PointOf(std::size_t index) {
    const int along = static_cast<int>((index * kStepUnits) % kSpanUnits);
    return {kLowUnits + along, kLowUnits + kSpanUnits - along};
}

}  // namespace

TouchStrokes::TouchStrokes(std::size_t reports_per_stroke)
    : reports_per_stroke_(std::max<std::size_t>(reports_per_stroke, 2)) {}

bool TouchStrokes::touching(std::size_t index) const {
    return index % reports_per_stroke_ != reports_per_stroke_ - 1;
}

std::vector<std::uint8_t> TouchStrokes::report(std::size_t index) const {
    return sim::EncodeTouchReport(sim::ReportFormat::kFiveByte, touching(index),
                                  sim::TouchKind::kFinger, PointOf(index));
}

std::vector<std::size_t> TouchStrokes::completed_by(std::size_t index) const {
    std::vector<std::size_t> completed;
    if (index > 0 && touching(index - 1)) completed.push_back(index - 1);
    if (!touching(index)) completed.push_back(index);
    return completed;
}

}  // namespace qvx::bench
