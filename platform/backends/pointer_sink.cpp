// Button flags in words, and the buttons they leave held.
#include "platform/backends/pointer_sink.h"

namespace qvx::backends {

std::string DescribeButtons(std::uint16_t button_flags) {
    static constexpr struct {
        std::uint16_t flag;
        const char* word;
    } kWords[] = {{kLeftButtonDown, "left-down"},
                  {kLeftButtonUp, "left-up"},
                  {kRightButtonDown, "right-down"},
                  {kRightButtonUp, "right-up"}};
    std::string text;
    for (const auto& entry : kWords) {
        if ((button_flags & entry.flag) == 0) continue;
        if (!text.empty()) text += ' ';
        text += entry.word;
    }
    return text.empty() ? "none" : text;
}

// A record carries a button's down and up flags together only as a click; applied in the flags'
// order, the button ends up released.
void HeldButtons::Apply(std::uint16_t button_flags) {
    if (button_flags & kLeftButtonDown) left = true;
    if (button_flags & kLeftButtonUp) left = false;
    if (button_flags & kRightButtonDown) right = true;
    if (button_flags & kRightButtonUp) right = false;
}

std::uint16_t HeldButtons::ReleaseFlags() const {
    return static_cast<std::uint16_t>((left ? kLeftButtonUp : 0) | (right ? kRightButtonUp : 0));
}

}  // namespace qvx::backends
