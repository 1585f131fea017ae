// The controller's command set as the drivers hold it, and the framing of a command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

struct ControllerCommand {
    std::string_view text;
    std::uint32_t wait_ms = 0;     // 0: the drivers never send it
    std::uint32_t reply_size = 0;  // reply buffer in bytes
};

// The fourteen commands in the drivers' order.
inline constexpr std::array<ControllerCommand, 14> kCommandTable{{
    {"Z", 1000, 10},      // start-up probe; the only command whose reply is examined
    {"R", 0, 0},          //
    {"PN81", 1500, 100},  // switch a controller answering at 7 data bits, 2 stop bits to 8N1
    {"PN72", 0, 0},       //
    {"FT", 1000, 80},     // initialisation, first
    {"MS", 1000, 80},     // initialisation, second
    {"FO", 1000, 80},     // pen mode 0: finger only
    {"PO", 1000, 80},     // pen mode 1: pen only
    {"PF", 1000, 80},     // pen mode 2: pen and finger
    {"PL", 1000, 80},     // initialisation, last
    {"OI", 0, 0},         //
    {"UT", 0, 0},         //
    {"UV", 0, 0},         //
    {"AD", 1000, 80},     // initialisation, after the pen-mode command
}};

enum class CommandId : std::uint8_t { z, r, pn81, pn72, ft, ms, fo, po, pf, pl, oi, ut, uv, ad };

constexpr const ControllerCommand& command(CommandId id) {
    return kCommandTable[static_cast<std::size_t>(id)];
}

// The success and failure replies; only the success reply is ever compared.
inline constexpr std::array<std::uint8_t, 3> kReplySuccess{0x01, '0', 0x0D};
inline constexpr std::array<std::uint8_t, 3> kReplyFailure{0x01, '1', 0x0D};

// 0x01, one to four ASCII characters, 0x0D; no length byte, no checksum.
inline constexpr std::size_t kMaxCommandText = 4;
struct FramedCommand {
    std::array<std::uint8_t, kMaxCommandText + 2> bytes{};
    std::size_t size = 0;  // 0: the text cannot be framed
};

// Frames the text up to its first zero character; empty or longer than four characters gives
// an empty frame.
FramedCommand frame_command(std::string_view text);

}  // namespace engine
