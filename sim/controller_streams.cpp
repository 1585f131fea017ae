// What the controller sends by itself in its raw modes: noise samples ("FR"), the Deepwell noise
// packets ("mn") and channel displays ("fra", "fza"), each as fast as the line carries them.
#include "sim/controller.h"

namespace sim {

void Controller::start_stream(Mode mode) {
    stop_stream();
    mode_ = mode;
    stream_count_ = 0;
    calibration_target_ = 1;
    calibration_samples_ = 0;
    calibration_rejected_ = false;
    int bytes_per_item = 0;
    switch (mode) {
        case Mode::kTouchReports:
        case Mode::kRawCoordinates:
        case Mode::kCalibration:
            return;  // driven by touches
        case Mode::kNoiseSamples:
            bytes_per_item = 7;
            break;
        case Mode::kDeepwellNoise:
            bytes_per_item = 5;
            break;
        case Mode::kDeepwellChannelA:
        case Mode::kDeepwellChannelB:
            bytes_per_item = 66;  // 64 characters, CR, LF
            break;
    }
    const std::chrono::nanoseconds period = FrameTime(line_) * bytes_per_item;
    // The first item follows the command's reply.
    stream_timer_ =
        timers_.schedule_after(options_.reply_delay + FrameTime(line_) * 8, period, [this] {
            std::lock_guard held(mutex_);
            stream_tick();
        });
}

void Controller::stop_stream() {
    if (stream_timer_) timers_.cancel(*stream_timer_);
    stream_timer_.reset();
    mode_ = Mode::kTouchReports;
}

void Controller::stream_tick() {
    const std::uint64_t number = stream_count_++;
    std::vector<std::uint8_t> bytes;
    switch (mode_) {
        case Mode::kTouchReports:
        case Mode::kRawCoordinates:
        case Mode::kCalibration:
            return;
        case Mode::kNoiseSamples: {
            const auto sample =
                noise_.sample(FrequencyCodes{registers_[1], registers_[13]}, number);
            bytes.assign(sample.begin(), sample.end());
            break;
        }
        case Mode::kDeepwellNoise: {
            const auto packet = noise_.deepwell_packet(deepwell_frequency_, number);
            bytes.assign(packet.begin(), packet.end());
            break;
        }
        case Mode::kDeepwellChannelA:
        case Mode::kDeepwellChannelB: {
            const std::string line = noise_.deepwell_channels(
                deepwell_frequency_, mode_ == Mode::kDeepwellChannelB, number);
            bytes.assign(line.begin(), line.end());
            bytes.push_back(0x0D);
            bytes.push_back(0x0A);
            break;
        }
    }
    emit(std::move(bytes), std::chrono::nanoseconds(0));
}

}  // namespace sim
