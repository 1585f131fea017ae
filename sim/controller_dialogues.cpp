// The exchanges that go on after a command with bare text lines: the hex text of a block being
// written ("SP1".."SP4") and the register number and value of the register write ("QW").
#include <charconv>
#include <cstdio>

#include "sim/controller.h"

namespace sim {
namespace {

// Two hex digits, upper case, as the register dialogue sends them.
std::optional<int> HexByte(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
    if (error != std::errc() || end != text.data() + 2) return std::nullopt;
    return value;
}

}  // namespace

void Controller::on_line(std::string_view text) {
    char line[32];
    switch (dialogue_) {
        case Dialogue::kNone:
            return;  // a stray line outside any dialogue is ignored
        case Dialogue::kBlockLine: {
            Block& block = blocks_.block(dialogue_block_, image());
            const std::optional<std::vector<std::uint8_t>> data =
                DecodeHex(text, block.data.size());
            if (data) block.data = *data;
            if (data && dialogue_block_ == 1) sync_registers_from_block();
            reply(data ? "0" : "1");
            break;
        }
        case Dialogue::kRegisterNumber: {
            const std::optional<int> number = HexByte(text);
            if (!number || *number >= static_cast<int>(registers_.size())) {
                send_line("ERR");
                break;
            }
            dialogue_register_ = *number;
            std::snprintf(line, sizeof line, "REG %02X=%02X", *number, registers_[*number]);
            send_line(line);
            dialogue_ = Dialogue::kRegisterValue;
            return;  // the value line follows
        }
        case Dialogue::kRegisterValue: {
            const std::optional<int> value = HexByte(text);
            if (!value) {
                send_line("ERR");
                break;
            }
            registers_[dialogue_register_] = static_cast<std::uint8_t>(*value);
            std::snprintf(line, sizeof line, "REG %02X SET %02X", dialogue_register_, *value);
            send_line(line);
            break;
        }
    }
    dialogue_ = Dialogue::kNone;
    framer_.set_mode(CommandFramer::Mode::kCommand);
}

}  // namespace sim
