// A simulated serial touchscreen controller: the command set, the replies, the parameter-block
// and register dialogues, the raw streams and the touch reports of one model, as a device on a
// serial line (SerialDevice) that runs on a clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/timer_queue.h"
#include "sim/command_framer.h"
#include "sim/line_settings.h"
#include "sim/models.h"
#include "sim/noise_model.h"
#include "sim/parameter_blocks.h"
#include "sim/serial_device.h"
#include "sim/touch_reports.h"

namespace sim {

struct ControllerOptions {
    const ModelTraits* model = &Model(ModelId::kKR3);
    LineSettings line;                   // the format and baud rate it answers at
    std::optional<int> version;          // firmware version (default: the model's)
    std::optional<char> version_letter;  // letter after the version digits
    std::optional<std::string> name;     // "NM" reply; empty: answers "1"
    std::optional<char> block_letter;    // block-1 letter; KR and J4 keep "A", "B" or "E"
    NoiseSettings noise;
    std::chrono::nanoseconds reply_delay = std::chrono::milliseconds(2);
    std::uint8_t self_test_faults = 0;  // bits of the "OS" status
    int calibration_min_samples = 10;   // reports a calibration touch needs
};

class Controller final : public SerialDevice {
  public:
    // The host's side of the line as the controller has seen it: how often a host bound the line
    // (opened its port) or sent characters, and when it last did; no events, no host yet.
    struct HostActivity {
        std::uint64_t events = 0;
        std::chrono::nanoseconds last{};
    };

    Controller(qvx::Clock& clock, ControllerOptions options);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // SerialDevice.
    void receive(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) override;
    void attach(ByteSink* sink) override;
    LineSettings line_settings() const override;

    // The sensor side, driven by a touch script or a test. touch() reports a touching state at
    // a raw sensor point (touch-down or stream); lift() ends the touch, with or without its
    // lift-off report.
    void touch(RawPoint point, TouchKind kind);
    void lift(bool send_report);
    // Characters put on the line as they are (line noise).
    void inject(std::span<const std::uint8_t> bytes);
    // A controller that stops answering ignores every command until it answers again.
    void set_answering(bool answering);

    // Guarded by the clock's lock: call it with clock().lock() held, as in a wait's predicate.
    const HostActivity& host_activity_locked() const { return host_activity_; }

    // How long one touch report takes on the line at the current settings.
    std::chrono::nanoseconds report_time() const;

    // For tests and tools.
    const ModelTraits& model() const { return *options_.model; }
    std::string identity() const;
    Corners corners() const;
    FrequencyCodes frequency() const;
    qvx::Clock& clock() { return clock_; }

  private:
    // What the controller does with touches and whether it streams by itself.
    enum class Mode {
        kTouchReports,      // normal operation
        kNoiseSamples,      // "FR"
        kRawCoordinates,    // "CR"
        kCalibration,       // "CX"
        kDeepwellNoise,     // "mn"
        kDeepwellChannelA,  // "fra"
        kDeepwellChannelB,  // "fza"
    };
    // A multi-line exchange in progress.
    enum class Dialogue { kNone, kBlockLine, kRegisterNumber, kRegisterValue };
    enum class PenMode { kFingerOnly, kPenOnly, kPenAndFinger };

    // All below with mutex_ held.
    void take_byte(std::uint8_t byte, bool error);
    void on_command(std::string_view text);
    void on_line(std::string_view text);
    bool standard_command(std::string_view text);
    bool block_command(std::string_view text);
    bool mode_command(std::string_view text);
    bool deepwell_command(std::string_view text);
    void reset_state();
    void reply(std::string_view text);
    void send_line(std::string_view text);
    void emit(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds delay);
    void start_stream(Mode mode);
    void stop_stream();
    void stream_tick();
    void judge_calibration_touch();
    int image() const;
    RawPoint calibrated(RawPoint raw) const;
    void sync_registers_from_block();
    // Takes the clock's lock: call it without mutex_ held.
    void note_host_activity();

    qvx::Clock& clock_;
    ControllerOptions options_;
    NoiseModel noise_;

    mutable std::mutex mutex_;
    ByteSink* sink_ = nullptr;
    LineSettings line_;
    CommandFramer framer_;
    ParameterBlocks blocks_;
    Mode mode_ = Mode::kTouchReports;
    Dialogue dialogue_ = Dialogue::kNone;
    PenMode pen_mode_ = PenMode::kPenAndFinger;
    bool answering_ = true;
    int dialogue_block_ = 0;
    int dialogue_register_ = 0;
    std::array<std::uint8_t, 14> registers_{};
    int deepwell_frequency_ = 1;
    std::uint64_t stream_count_ = 0;
    std::optional<qvx::TimerQueue::TimerId> stream_timer_;
    // Calibration mode: the target being touched (1 or 2), the touch's reports and their sum,
    // each target's point and whether it was accepted.
    int calibration_target_ = 1;
    int calibration_samples_ = 0;
    RawPoint calibration_sum_;
    std::array<RawPoint, 2> calibration_points_{};
    bool calibration_rejected_ = false;
    bool touching_ = false;
    TouchKind touch_kind_ = TouchKind::kFinger;
    RawPoint last_point_;
    HostActivity host_activity_;  // guarded by the clock's lock

    qvx::TimerQueue timers_;  // last: stops before the state its callbacks use goes away
};

}  // namespace sim
