// Byte-by-byte decoder of the controller's stream.
#include "engine/decoder.h"

namespace engine {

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
