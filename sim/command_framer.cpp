// Framing of received commands and text lines.
#include "sim/command_framer.h"

namespace sim {

namespace {
constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
}  // namespace

void CommandFramer::set_mode(Mode mode) {
    mode_ = mode;
    reset();
}

void CommandFramer::reset() {
    in_frame_ = false;
    text_.clear();
}

std::optional<CommandFramer::Frame> CommandFramer::take(std::uint8_t byte, bool error) {
    if (error) {
        reset();
        return std::nullopt;
    }
    if (byte == kSoh) {  // a new command starts, in either mode
        mode_ = Mode::kCommand;
        in_frame_ = true;
        text_.clear();
        return std::nullopt;
    }
    if (mode_ == Mode::kCommand && !in_frame_) return std::nullopt;  // noise between commands
    if (byte == kCr) {
        Frame frame{mode_ == Mode::kCommand, std::move(text_)};
        reset();
        return frame;
    }
    if (mode_ == Mode::kLine && byte == kLf && text_.empty()) return std::nullopt;
    if (text_.size() >= kMaxLength) {
        reset();
        return std::nullopt;
    }
    if (mode_ == Mode::kLine) in_frame_ = true;
    text_.push_back(static_cast<char>(byte));
    return std::nullopt;
}

}  // namespace sim
