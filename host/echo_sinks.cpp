// The printing sinks.
#include "host/echo_sinks.h"

namespace qvx::host {

namespace {

// "left=down (pressed)": one button's state after the record, and what the record's flags did
// to it.
std::string DescribeButton(const char* name, bool is_down, bool down_flag, bool up_flag) {
    std::string text = std::string(name) + (is_down ? "=down" : "=up");
    if (down_flag && up_flag) return text + " (clicked)";
    if (down_flag) return text + " (pressed)";
    if (up_flag) return text + " (released)";
    return text;
}

}  // namespace

std::string DescribePointerRecord(const backends::PointerRecord& record,
                                  const backends::HeldButtons& held) {
    const std::uint16_t flags = record.button_flags;
    backends::HeldButtons after = held;
    after.Apply(flags);
    const bool absolute = (record.flags & backends::kPointerAbsolute) != 0;
    std::string text = std::string("pointer ") + (absolute ? "at" : "by") +
                       " x=" + std::to_string(record.x) + " y=" + std::to_string(record.y) + " " +
                       DescribeButton("left", after.left, (flags & backends::kLeftButtonDown) != 0,
                                      (flags & backends::kLeftButtonUp) != 0);
    const bool right_flags = (flags & (backends::kRightButtonDown | backends::kRightButtonUp)) != 0;
    if (held.right || after.right || right_flags) {
        text +=
            " " + DescribeButton("right", after.right, (flags & backends::kRightButtonDown) != 0,
                                 (flags & backends::kRightButtonUp) != 0);
    }
    return text;
}

std::string DescribeBeep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    return "beep " + std::to_string(frequency_hz) + " Hz " + std::to_string(duration_ms) + " ms";
}

std::string EchoPointerSink::name() const {
    return next_ == nullptr ? "standard output" : "standard output and " + next_->name();
}

void EchoPointerSink::deliver(const backends::PointerRecord& record) {
    {
        std::lock_guard held(mutex_);
        printer_.Print(DescribePointerRecord(record, held_));
        held_.Apply(record.button_flags);
    }
    if (next_ != nullptr) next_->deliver(record);
}

std::string EchoBeepSink::name() const {
    return next_ == nullptr ? "standard output" : "standard output and " + next_->name();
}

void EchoBeepSink::beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    printer_.Print(DescribeBeep(frequency_hz, duration_ms));
    if (next_ != nullptr) next_->beep(frequency_hz, duration_ms);
}

}  // namespace qvx::host
