// Byte-by-byte decoder of the controller's stream.
#include "engine/decoder.h"

namespace engine {
namespace {

constexpr std::uint8_t kHeaderBit = 0x80;
constexpr std::uint8_t kTouchingBit = 0x40;
constexpr std::uint8_t kKindBit = 0x20;

Decoder::Step diagnostic_step(Diagnostic code) {
    Decoder::Step step;
    step.outcome = Decoder::Outcome::diagnostic;
    step.diagnostic = code;
    return step;
}

// A coordinate travels as two 7-bit halves; the 14-bit value keeps its top 11 bits.
std::int32_t coordinate(std::uint8_t low, std::uint8_t high) {
    return ((low & 0x7F) + 128 * (high & 0x7F)) >> 3;
}

}  // namespace

Decoder::Step Decoder::push(std::uint8_t byte) {
    if (skip_ > 0) {
        skip_ = (byte == kCarriageReturn) ? 0 : skip_ - 1;
        return {};
    }
    if (capture_.active() && capture_.length() > 0) return push_reply_byte(byte);
    if (index_ > 0) return push_report_byte(byte);
    return push_idle_byte(byte);
}

Decoder::Step Decoder::push_reply_byte(std::uint8_t byte) {
    switch (capture_.store(byte)) {
        case ReplyCapture::Store::stored:
            return {};
        case ReplyCapture::Store::complete:
            return Step{Outcome::reply_complete};
        case ReplyCapture::Store::full:
            return reply_overflow();
    }
    return {};
}

Decoder::Step Decoder::push_report_byte(std::uint8_t byte) {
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

Decoder::Step Decoder::push_idle_byte(std::uint8_t byte) {
    if (byte & kHeaderBit) {
        start_report(byte);
        return {};
    }
    if (byte != kStartOfHeader) return diagnostic_step(Diagnostic::stray_byte);
    if (!capture_.active()) {
        skip_ = kSkipAfterError;
        return diagnostic_step(Diagnostic::unexpected_reply_start);
    }
    // The start byte cannot complete a reply: it is either stored or finds no room.
    return capture_.store(byte) == ReplyCapture::Store::full ? reply_overflow() : Step{};
}

Decoder::Step Decoder::reply_overflow() {
    // The capture stays armed, so the command exchange's wait runs out.
    skip_ = kSkipAfterError;
    return diagnostic_step(Diagnostic::reply_overflow);
}

void Decoder::start_report(std::uint8_t header) {
    header_ = header;
    index_ = 1;
    liftoff_report_ = (header & kTouchingBit) == 0;
}

Decoder::Step Decoder::held_report() const {
    Step step;
    step.outcome = Outcome::report;
    step.report.point = {coordinate(data_[0], data_[1]), coordinate(data_[2], data_[3])};
    step.report.touching = (header_ & kTouchingBit) != 0;
    step.report.kind = (header_ & kKindBit) ? 0 : 1;
    return step;
}

std::uint32_t Decoder::bytes_wanted() const {
    if (capture_.active() && capture_.length() > 0) return 1;
    // Surplus bytes behind a report want nothing more than the next header.
    return index_ >= kReportSize ? 0 : kReportSize - index_;
}

void Decoder::reset() {
    index_ = 0;
    skip_ = 0;
    capture_.clear_length();
}

}  // namespace engine
