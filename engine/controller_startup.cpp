// Bringing up a controller: the start-up handshake that finds it at 8N1 or switches it over
// from 7N2, and the initialisation sequence by pen mode.
#include <array>

#include "engine/command_table.h"
#include "engine/controller_link.h"

namespace engine {

HandshakeResult ControllerLink::handshake(std::uint32_t baud_rate) {
    const HandshakeResult result = find_controller(baud_rate);
    if (result != HandshakeResult::found) log_with_port(LogCode::controller_not_found);
    return result;
}

HandshakeResult ControllerLink::find_controller(std::uint32_t baud_rate) {
    if (set_format(1, baud_rate) != 0) return HandshakeResult::format_failed;
    if (probe() == 0) return HandshakeResult::found;
    // A port that cannot take 7N2 is left at what it has and counts as found.
    if (set_format(2, baud_rate) != 0) return HandshakeResult::found;
    if (probe() != 0) {
        set_format(1, baud_rate);
        return HandshakeResult::no_answer;
    }
    send_and_ignore(CommandId::pn81);
    set_format(1, baud_rate);
    return probe() == 0 ? HandshakeResult::found : HandshakeResult::no_answer_after_switch;
}

int ControllerLink::initialise(std::uint32_t pen_mode) {
    static constexpr std::array kPenCommands{CommandId::fo, CommandId::po, CommandId::pf};
    send_and_ignore(CommandId::ft);
    send_and_ignore(CommandId::ms);
    if (pen_mode < kPenCommands.size()) send_and_ignore(kPenCommands[pen_mode]);
    send_and_ignore(CommandId::ad);
    send_and_ignore(CommandId::pl);
    return 0;
}

// The reply buffer lives on the stack: the largest reply buffer the drivers use is 100 bytes.
void ControllerLink::send_and_ignore(CommandId id) {
    std::array<std::uint8_t, 100> reply{};
    const ControllerCommand& c = command(id);
    send_command(c.text, std::span(reply.data(), c.reply_size), c.wait_ms);
}

}  // namespace engine
