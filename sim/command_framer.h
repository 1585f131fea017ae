// Cuts the characters a controller receives into commands (SOH text CR) and, while the
// controller waits for one, into bare text lines (text CR, as the block and register dialogues
// send them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class CommandFramer {
  public:
    enum class Mode { kCommand, kLine };
    static constexpr std::size_t kMaxLength = 128;

    void set_mode(Mode mode);
    Mode mode() const { return mode_; }

    struct Frame {
        bool is_command = true;  // SOH text CR; otherwise a bare line
        std::string text;        // without SOH and CR
    };

    // Takes one character; returns the frame it completed, if any. SOH always starts a command
    // (abandoning a line in progress and leaving line mode). A character received with a framing
    // or parity error abandons the frame in progress, as does an over-long frame.
    std::optional<Frame> take(std::uint8_t byte, bool error);

    void reset();

  private:
    Mode mode_ = Mode::kCommand;
    bool in_frame_ = false;
    std::string text_;
};

}  // namespace sim
