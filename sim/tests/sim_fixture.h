// A controller on the virtual clock with a sink that records what it transmits, and a helper
// that sends one framed command and collects everything that comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "sim/controller.h"

namespace sim::testing {

struct Sent {
    std::chrono::nanoseconds at;
    std::uint8_t byte;
    LineSettings settings;
};

class Recorder final : public ByteSink {
  public:
    explicit Recorder(qvx::Clock& clock) : clock_(clock) {}

    void transmit(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) override {
        clock_.update([&] {
            for (const std::uint8_t byte : bytes)
                sent_.push_back({clock_.now(), byte, sent_at});
        });
    }
    std::vector<Sent> take() {
        auto held = clock_.lock();
        return std::exchange(sent_, {});
    }
    std::string take_text() {
        std::string text;
        for (const Sent& sent : take())
            text.push_back(static_cast<char>(sent.byte));
        return text;
    }

  private:
    qvx::Clock& clock_;
    std::vector<Sent> sent_;  // guarded by the clock's lock
};

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// SOH text CR.
inline std::string Framed(std::string_view text) {
    return "\x01" + std::string(text) + "\r";
}

class SimFixture {
  public:
    explicit SimFixture(ControllerOptions options)
        : controller(clock, std::move(options)), recorder(clock) {
        controller.attach(&recorder);
    }
    ~SimFixture() { controller.attach(nullptr); }

    // Sends raw characters at the controller's own settings and lets 100 ms pass.
    std::string send_raw(std::string_view bytes) {
        controller.receive(Bytes(bytes), controller.line_settings());
        clock.run_for(std::chrono::milliseconds(100));
        return recorder.take_text();
    }
    std::string command(std::string_view text) { return send_raw(Framed(text)); }

    qvx::VirtualClock clock;
    Controller controller;
    Recorder recorder;
};

inline ControllerOptions ModelOptions(std::string_view name) {
    ControllerOptions options;
    options.model = FindModel(name);
    return options;
}

}  // namespace sim::testing
