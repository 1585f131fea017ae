// Byte-by-byte decoder of the controller's stream: separates framed command replies from 5-byte
// touch reports and resynchronises after framing errors by dropping bytes.
#pragma once

#include <array>
#include <cstdint>

#include "engine/coordinates.h"
#include "engine/engine_callbacks.h"
#include "engine/reply_capture.h"

namespace engine {

// One touch report as the controller sent it.
struct RawReport {
    RawPoint point;
    bool touching = false;
    std::uint32_t kind = 0;  // 1 when status bit 5 is clear, 0 when it is set
    friend bool operator==(const RawReport&, const RawReport&) = default;
};

class Decoder {
  public:
    static constexpr std::uint32_t kReportSize = 5;
    static constexpr std::uint32_t kSkipAfterError = 50;
    // Surplus bytes behind a report are counted in the index up to this bound.
    static constexpr std::uint32_t kIndexLimit = 255;

    enum class Outcome : std::uint8_t { none, report, diagnostic, reply_complete };
    struct Step {
        Outcome outcome = Outcome::none;
        Diagnostic diagnostic = Diagnostic::reentered;  // meaningful for Outcome::diagnostic
        RawReport report;                               // meaningful for Outcome::report
    };

    // Handles one byte by the first rule that applies: skipping, reply text, report bytes, idle.
    Step push(std::uint8_t byte);
    // How many bytes the next read should ask for.
    std::uint32_t bytes_wanted() const;
    // Drops the report and reply in progress and any pending skip; a capture stays armed.
    void reset();

    ReplyCapture& capture() { return capture_; }
    const ReplyCapture& capture() const { return capture_; }
    std::uint32_t index() const { return index_; }
    std::uint32_t skip_count() const { return skip_; }

  private:
    static constexpr std::uint8_t kHeaderBit = 0x80;
    static constexpr std::uint8_t kTouchingBit = 0x40;
    static constexpr std::uint8_t kKindBit = 0x20;

    static Step diagnostic_step(Diagnostic code);
    static std::int32_t coordinate(std::uint8_t low, std::uint8_t high);
    Step push_reply_byte(std::uint8_t byte);
    Step push_report_byte(std::uint8_t byte);
    Step push_idle_byte(std::uint8_t byte);
    Step reply_overflow();
    void start_report(std::uint8_t header);
    Step held_report() const;

    std::uint8_t header_ = 0;
    std::array<std::uint8_t, kReportSize - 1> data_{};
    std::uint32_t index_ = 0;  // 0 idle; 1 to 5 report bytes so far; above 5 surplus bytes
    bool liftoff_report_ = false;
    std::uint32_t skip_ = 0;
    ReplyCapture capture_;
};

// The per-byte path is inline: it runs for every byte the controller sends.
inline Decoder::Step Decoder::diagnostic_step(Diagnostic code) {
    Step step;
    step.outcome = Outcome::diagnostic;
    step.diagnostic = code;
    return step;
}

// A coordinate travels as two 7-bit halves; the 14-bit value keeps its top 11 bits.
inline std::int32_t Decoder::coordinate(std::uint8_t low, std::uint8_t high) {
    return ((low & 0x7F) + 128 * (high & 0x7F)) >> 3;
}

inline Decoder::Step Decoder::push(std::uint8_t byte) {
    if (skip_ > 0) {
        skip_ = (byte == kCarriageReturn) ? 0 : skip_ - 1;
        return {};
    }
    if (capture_.active() && capture_.length() > 0) return push_reply_byte(byte);
    if (index_ > 0) return push_report_byte(byte);
    return push_idle_byte(byte);
}

inline Decoder::Step Decoder::push_report_byte(std::uint8_t byte) {
    if (byte & kHeaderBit) {
        // A touch report is only known to be whole when the next header arrives.
        const Step step =
            index_ == kReportSize ? held_report() : diagnostic_step(Diagnostic::broken_report);
        start_report(byte);
        return step;
    }
    if (index_ < kReportSize) data_[index_ - 1] = byte;
    if (index_ < kIndexLimit) ++index_;
    if (liftoff_report_ && index_ == kReportSize) {
        index_ = 0;
        return held_report();
    }
    return {};
}

inline void Decoder::start_report(std::uint8_t header) {
    header_ = header;
    index_ = 1;
    liftoff_report_ = (header & kTouchingBit) == 0;
}

inline Decoder::Step Decoder::held_report() const {
    Step step;
    step.outcome = Outcome::report;
    step.report.point = {coordinate(data_[0], data_[1]), coordinate(data_[2], data_[3])};
    step.report.touching = (header_ & kTouchingBit) != 0;
    step.report.kind = (header_ & kKindBit) ? 0 : 1;
    return step;
}

}  // namespace engine
