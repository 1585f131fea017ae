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
constexpr int kRawUnits = 2048;
// Within a lane Y moves over this much, in the middle of the lane's band.
constexpr int kLaneSpanUnits = 128;

sim::RawPoint PointOf(std::size_t index, std::size_t lane, std::size_t lanes) {
    const int along = static_cast<int>((index * kStepUnits) % kSpanUnits);
    if (lanes <= 1) return {kLowUnits + along, kLowUnits + kSpanUnits - along};
    const int band = kRawUnits / static_cast<int>(lanes);
    const int low = static_cast<int>(lane) * band + (band - kLaneSpanUnits) / 2;
    return {kLowUnits + along, low + static_cast<int>((index * kStepUnits) % kLaneSpanUnits)};
}

}  // namespace

TouchStrokes::TouchStrokes(std::size_t reports_per_stroke, std::size_t lane, std::size_t lanes)
    : reports_per_stroke_(std::max<std::size_t>(reports_per_stroke, 2)),
      lane_(lane),
      lanes_(std::max<std::size_t>(lanes, 1)) {}

// With the default settings raw Y maps in proportion onto the full desktop, upside down: the
// controller's Y grows upwards, the desktop's downwards.
std::size_t TouchStrokes::LaneOf(std::int32_t desktop_y, std::size_t lanes) {
    const auto raw = static_cast<std::int64_t>(65535 - desktop_y) * kRawUnits / 65536;
    const std::int64_t lane = raw * static_cast<std::int64_t>(lanes) / kRawUnits;
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(lane, 0, static_cast<std::int64_t>(lanes) - 1));
}

bool TouchStrokes::touching(std::size_t index) const {
    return index % reports_per_stroke_ != reports_per_stroke_ - 1;
}

std::vector<std::uint8_t> TouchStrokes::report(std::size_t index) const {
    return sim::EncodeTouchReport(sim::ReportFormat::kFiveByte, touching(index),
                                  sim::TouchKind::kFinger, PointOf(index, lane_, lanes_));
}

std::vector<std::size_t> TouchStrokes::completed_by(std::size_t index) const {
    std::vector<std::size_t> completed;
    if (index > 0 && touching(index - 1)) completed.push_back(index - 1);
    if (!touching(index)) completed.push_back(index);
    return completed;
}

}  // namespace qvx::bench
