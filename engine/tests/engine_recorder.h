// Test helper: records what a TouchEngine emits as lines in qvx-replay's output format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_callbacks.h"
#include "engine/engine_config.h"
#include "engine/touch_engine.h"

namespace engine::testing {

class EngineRecorder {
  public:
    EngineCallbacks callbacks() {
        EngineCallbacks c;
        c.user = this;
        c.pointer = &EngineRecorder::on_pointer;
        c.beep = &EngineRecorder::on_beep;
        c.diagnostic = &EngineRecorder::on_diagnostic;
        c.capture_ended = &EngineRecorder::on_capture_ended;
        return c;
    }

    // The recorded lines since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }

    const std::vector<std::string>& lines() const { return lines_; }

    // Runs inside the pointer callback, to provoke re-entry.
    void (*on_pointer_hook)(EngineRecorder&) = nullptr;
    TouchEngine* engine = nullptr;

  private:
    static void on_pointer(void* user, PointerType type, std::uint32_t kind, std::uint16_t x,
                           std::uint16_t y) {
        auto& self = *static_cast<EngineRecorder*>(user);
        self.lines_.push_back("pointer " + std::to_string(static_cast<std::uint32_t>(type)) + " " +
                              std::to_string(kind) + " " + std::to_string(x) + " " +
                              std::to_string(y));
        if (self.on_pointer_hook != nullptr) self.on_pointer_hook(self);
    }
    static void on_beep(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms) {
        static_cast<EngineRecorder*>(user)->lines_.push_back(
            "beep " + std::to_string(frequency_hz) + " " + std::to_string(duration_ms));
    }
    static void on_diagnostic(void* user, Diagnostic code) {
        static_cast<EngineRecorder*>(user)->lines_.push_back(
            "diag " + std::to_string(static_cast<std::uint32_t>(code)));
    }
    static void on_capture_ended(void* user, ReplyResult result) {
        static_cast<EngineRecorder*>(user)->lines_.push_back(
            "capture " + std::to_string(static_cast<std::uint32_t>(result)));
    }

    std::vector<std::string> lines_;
};

// A configuration whose output is easy to read: the extent 0..2047 on both axes makes the
// desktop X equal to H and the desktop Y equal to 2047 - V. Touch mode 1, no dead zone, no
// clicks, long lift-off time.
inline EngineConfig readable_config() {
    EngineConfig c;
    c.touch_mode = 1;
    c.x_is_horizontal = 1;
    c.extent_left_right = pack_extent(0, 2047);
    c.extent_top_bottom = pack_extent(0, 2047);
    c.click_frequency_hz = 1500;
    c.click_duration_ms = 200;
    c.double_click_ticks = 9;
    c.double_click_area = 4;
    c.steady_ticks = 4;
    c.liftoff_ticks = 25;
    c.touchdown_press_ticks = 2;
    c.liftoff_press_ticks = 2;
    return c;
}

}  // namespace engine::testing
