// Text taken from input (a command line, a script, a file name) made safe to quote in a message:
// a byte outside printable ASCII is written as \xNN and a long text is cut short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

inline constexpr std::size_t kQuotedTextLimit = 64;

// At most `limit` characters of `text` (each escape counting as one), then "..." if cut.
std::string PrintableText(std::string_view text, std::size_t limit = kQuotedTextLimit);

}  // namespace sim
