// The blocking command exchange: arm the reply capture, write the framed command and sleep in
// 10 ms steps until the decoder or the tick ends the capture, or the wait runs out.
#include "engine/command_table.h"
#include "engine/controller_link.h"

namespace engine {

std::int32_t ControllerLink::send_command(std::string_view text, std::span<std::uint8_t> reply,
                                          std::uint32_t wait_ms) {
    const FramedCommand frame = frame_command(text);
    if (!open_ || frame.size == 0) {
        log(LogCode::port_internal_error);
        return open_ ? kPortInvalidParameter : kPortUnsuccessful;
    }
    engine_.arm_capture(reply, wait_ms);
    restart_read_for_reply();
    const PortStatus written = port_.write(std::span(frame.bytes.data(), frame.size));
    if (!port_succeeded(written)) {
        abandon_exchange();
        log(LogCode::port_internal_error);
        return written;
    }
    wait_for_reply(wait_ms);
    if (!engine_.capture().active() && engine_.capture().result() == ReplyResult::complete) {
        return 0;
    }
    abandon_exchange();
    return -1;
}

void ControllerLink::wait_for_reply(std::uint32_t wait_ms) {
    const std::uint64_t start_ms = clock_.now_ms();
    while (engine_.capture().active() && clock_.now_ms() - start_ms <= wait_ms) {
        clock_.sleep_ms(kPollMs);
    }
}

void ControllerLink::abandon_exchange() {
    engine_.disarm_capture();
    engine_.reset();
}

int ControllerLink::probe() {
    std::array<std::uint8_t, 10> reply{};
    const ControllerCommand& z = command(CommandId::z);
    send_command(z.text, reply, z.wait_ms);
    const bool answered = reply[0] == kReplySuccess[0] && reply[1] == kReplySuccess[1] &&
                          reply[2] == kReplySuccess[2];
    return answered ? 0 : -1;
}

}  // namespace engine
