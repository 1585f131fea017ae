// The printing sinks.
#include "host/echo_sinks.h"

namespace qvx::host {

std::string DescribePointerRecord(const backends::PointerRecord& record) {
    const bool absolute = (record.flags & backends::kPointerAbsolute) != 0;
    return std::string("pointer ") + (absolute ? "at" : "by") + " x=" + std::to_string(record.x) +
           " y=" + std::to_string(record.y) +
           " buttons=" + backends::DescribeButtons(record.button_flags);
}

std::string DescribeBeep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    return "beep " + std::to_string(frequency_hz) + " Hz " + std::to_string(duration_ms) + " ms";
}

std::string EchoPointerSink::name() const {
    return next_ == nullptr ? "standard output" : "standard output and " + next_->name();
}

void EchoPointerSink::deliver(const backends::PointerRecord& record) {
    printer_.Print(DescribePointerRecord(record));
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
