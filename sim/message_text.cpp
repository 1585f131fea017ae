// Escaping input for messages.
#include "sim/message_text.h"

#include <cstdio>

namespace sim {

// Each source character counts once toward the limit, escaped or not, and "..." is added only when
// a character is still unread after `limit` were taken, so a text of exactly `limit` characters is
// not cut.
std::string PrintableText(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t taken = 0;
    for (const char c : text) {
        if (taken == limit) return out + "...";
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
        ++taken;
    }
    return out;
}

}  // namespace sim
