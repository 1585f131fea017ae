// Touches on the sensor: touch reports mapped through the calibration corners of block 1, raw
// coordinate reports in raw mode, and the judgement of calibration targets in calibration mode.
#include <algorithm>
#include <utility>

#include "sim/controller.h"

namespace sim {

RawPoint Controller::calibrated(RawPoint raw) const {
    // The controller maps its bounds to full scale: left/bottom to 0, right/top to 2047.
    const Corners c = blocks_.corners(image());
    if (c == Corners{} || c.right <= c.left || c.top <= c.bottom) return raw;
    auto map = [](int v, int low, int high) {
        return std::clamp((v - low) * 2047 / (high - low), 0, 2047);
    };
    return RawPoint{map(raw.x, c.left, c.right), map(raw.y, c.bottom, c.top)};
}

void Controller::touch(RawPoint point, TouchKind kind) {
    std::lock_guard held(mutex_);
    const ModelTraits& model = *options_.model;
    if (model.silent) return;
    // A pen-and-finger controller set to one kind does not see the other.
    if (model.pen_and_finger && ((pen_mode_ == PenMode::kFingerOnly && kind == TouchKind::kPen) ||
                                 (pen_mode_ == PenMode::kPenOnly && kind == TouchKind::kFinger))) {
        return;
    }
    touching_ = true;
    touch_kind_ = kind;
    last_point_ = point;
    switch (mode_) {
        case Mode::kTouchReports:
            emit(EncodeTouchReport(model.reports, true, kind, calibrated(point)),
                 std::chrono::nanoseconds(0));
            return;
        case Mode::kRawCoordinates:
            emit(EncodeRawCoordinateReport(true, kind, point), std::chrono::nanoseconds(0));
            return;
        case Mode::kCalibration:
            ++calibration_samples_;
            calibration_sum_.x += point.x;
            calibration_sum_.y += point.y;
            return;
        case Mode::kNoiseSamples:
        case Mode::kDeepwellNoise:
        case Mode::kDeepwellChannelA:
        case Mode::kDeepwellChannelB:
            return;  // the raw streams carry no touches
    }
}

void Controller::lift(bool send_report) {
    std::lock_guard held(mutex_);
    const ModelTraits& model = *options_.model;
    if (model.silent || !touching_) return;
    touching_ = false;
    switch (mode_) {
        case Mode::kTouchReports:
            if (send_report) {
                emit(EncodeTouchReport(model.reports, false, touch_kind_, calibrated(last_point_)),
                     std::chrono::nanoseconds(0));
            }
            return;
        case Mode::kRawCoordinates:
            if (send_report) {
                emit(EncodeRawCoordinateReport(false, touch_kind_, last_point_),
                     std::chrono::nanoseconds(0));
            }
            return;
        case Mode::kCalibration:
            judge_calibration_touch();
            return;
        case Mode::kNoiseSamples:
        case Mode::kDeepwellNoise:
        case Mode::kDeepwellChannelA:
        case Mode::kDeepwellChannelB:
            return;
    }
}

// One reply character per target: "2" touch too short (touch again), "1" accepted, "0" not
// where the target is (lower left first, then upper right). After the second target the
// controller stores the new bounds when both were accepted: the targets sit one eighth of the
// screen inside its edges, so the bounds lie a sixth of their distance beyond them.
void Controller::judge_calibration_touch() {
    const int samples = calibration_samples_;
    calibration_samples_ = 0;
    const RawPoint sum = std::exchange(calibration_sum_, RawPoint{});
    if (samples < options_.calibration_min_samples) {
        reply("2");
        return;
    }
    const RawPoint mean{sum.x / samples, sum.y / samples};
    const bool first = calibration_target_ == 1;
    const bool accepted =
        first ? (mean.x <= 1024 && mean.y <= 1024) : (mean.x >= 1024 && mean.y >= 1024);
    calibration_points_[first ? 0 : 1] = mean;
    calibration_rejected_ = calibration_rejected_ || !accepted;
    reply(accepted ? "1" : "0");
    if (first) {
        calibration_target_ = 2;
        return;
    }
    if (!calibration_rejected_) {
        const RawPoint ll = calibration_points_[0];
        const RawPoint ur = calibration_points_[1];
        const int ex = (ur.x - ll.x) * 256 / 1534;
        const int ey = (ur.y - ll.y) * 256 / 1534;
        blocks_.set_corners(image(), Corners{ll.x - ex, ll.y - ey, ur.x + ex, ur.y + ey});
    }
    stop_stream();
}

}  // namespace sim
