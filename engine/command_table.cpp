// Framing of a controller command.
#include "engine/command_table.h"

#include "engine/reply_capture.h"

namespace engine {

FramedCommand frame_command(std::string_view text) {
    // Cutting at the first NUL drops zero padding. The size check then keeps writes inside the
    // six-byte array, e.g. "PN81" frames to 6 bytes.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    FramedCommand frame;
    if (text.empty() || text.size() > kMaxCommandText) return frame;
    frame.bytes[frame.size++] = kStartOfHeader;
    for (const char c : text)
        frame.bytes[frame.size++] = static_cast<std::uint8_t>(c);
    frame.bytes[frame.size++] = kCarriageReturn;
    return frame;
}

}  // namespace engine
