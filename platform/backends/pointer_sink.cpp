// Button flags in words.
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

}  // namespace qvx::backends
