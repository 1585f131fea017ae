// The controller's command set: each command's reply, and what it changes.
#include <charconv>

#include "sim/controller.h"

namespace sim {
namespace {

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

// "GP1".."GP4" or "SP1".."SP4": the block number, else 0.
int BlockNumber(std::string_view text, std::string_view prefix) {
    // Needs exactly three characters: with prefix "GP", "GP3" gives 3, while "GP5", "GP0" and
    // "GP10" give 0, and so does any "SP" text.
    if (text.size() != 3 || text.substr(0, 2) != prefix) return 0;
    return text[2] >= '1' && text[2] <= '4' ? text[2] - '0' : 0;
}

}  // namespace

void Controller::on_command(std::string_view text) {
    // The handlers are tried in this order and the first one that claims the text has already
    // replied; each returns false only for text it does not know. Deepwell commands are matched
    // only for models that enable them, and anything unclaimed gets "1".
    if (standard_command(text) || block_command(text) || mode_command(text)) return;
    if (options_.model->deepwell_commands && deepwell_command(text)) return;
    reply("1");  // not understood
}

bool Controller::standard_command(std::string_view text) {
    const ModelTraits& model = *options_.model;
    if (text == "Z") {
        stop_stream();
        reply("0");
    } else if (text == "R") {
        // The reset happens whatever the model; accepts_reset only decides whether the reply is
        // "0" or "1".
        reset_state();
        reply(model.accepts_reset ? "0" : "1");
    } else if (text == "PN81" || text == "PN72") {
        reply("0");  // answered at the old format; the new one applies from the next character
        // Only parity, data bits and stop bits change; the current baud rate is carried into the
        // new format.
        const std::uint32_t baud = line_.baud;
        line_ = *ParseLineFormat(text == "PN81" ? "N81" : "N72", baud);
        framer_.reset();
    } else if (IsOneOf(text, {"FT", "MS", "AD", "PL"})) {
        reply("0");
    } else if (text == "OI") {
        reply(identity());
    } else if (text == "UT" || text == "UV") {
        reply(model.unit_type.empty() ? "1" : model.unit_type);
    } else if (text == "NM") {
        // A configured name wins, even an empty one. Otherwise the model's name is used only when
        // the model answers "NM". An empty result, such as no override with answers_name false, is
        // answered with "1".
        const std::string name =
            options_.name.value_or(model.answers_name ? std::string(model.name) : "");
        reply(name.empty() ? "1" : name);
    } else if (text == "OS") {
        // Only the low five fault bits are kept, on top of 0x40: no faults gives 0x40 '@', and
        // faults 0x03 give 0x43 'C'.
        reply(std::string(1, static_cast<char>(0x40 | (options_.self_test_faults & 0x1F))));
    } else {
        return false;
    }
    return true;
}

bool Controller::block_command(std::string_view text) {
    const bool read = BlockNumber(text, "GP") != 0;
    // "SP2" gives read false and number 2; text matching neither prefix gives 0, so it is left to
    // the other handlers.
    const int number = read ? BlockNumber(text, "GP") : BlockNumber(text, "SP");
    if (number == 0) return false;
    // A pen-and-finger controller keeps block 1 per mode and gives none in the combined mode.
    const bool combined = options_.model->pen_and_finger && pen_mode_ == PenMode::kPenAndFinger;
    // A missing block is still claimed as a block command; it is answered with "1" rather than
    // falling through to "not understood".
    if (!blocks_.has(number) || (number == 1 && combined)) {
        reply("1");
        return true;
    }
    const Block& block = blocks_.block(number, image());
    // Both directions first send the block's letter. A read then sends the hex line and "0". A
    // write switches the framer to lines, and on_line takes the next line as the block's new hex
    // text.
    reply(std::string(1, block.letter));
    if (read) {
        send_line(EncodeHex(block.data));
        reply("0");
    } else {
        dialogue_ = Dialogue::kBlockLine;
        dialogue_block_ = number;
        framer_.set_mode(CommandFramer::Mode::kLine);
    }
    return true;
}

bool Controller::mode_command(std::string_view text) {
    const ModelTraits& model = *options_.model;
    if (IsOneOf(text, {"FO", "PO", "PF"})) {
        // Other models acknowledge these commands with "0" but keep their pen mode.
        if (model.pen_and_finger) {
            pen_mode_ = text == "FO"   ? PenMode::kFingerOnly
                        : text == "PO" ? PenMode::kPenOnly
                                       : PenMode::kPenAndFinger;
            sync_registers_from_block();
        }
        reply("0");
    } else if (text == "CX") {
        // Calibration is offered only by models with five-byte reports; others answer "1" and
        // start nothing.
        const bool raw_only = model.reports != ReportFormat::kFiveByte;
        if (!raw_only) start_stream(Mode::kCalibration);
        reply(raw_only ? "1" : "0");
    } else if (text == "FR") {
        const bool has_frequency = model.frequency != FrequencyPlace::kNoFrequency;
        reply(has_frequency ? "0" : "1");
        if (has_frequency) start_stream(Mode::kNoiseSamples);
    } else if (text == "CR") {
        reply("0");
        start_stream(Mode::kRawCoordinates);
    } else if (text == "QW") {
        // The register number and value arrive as the next lines and are handled by on_line in the
        // kRegisterNumber and kRegisterValue states.
        reply("0");
        dialogue_ = Dialogue::kRegisterNumber;
        framer_.set_mode(CommandFramer::Mode::kLine);
    } else {
        return false;
    }
    return true;
}

bool Controller::deepwell_command(std::string_view text) {
    if (text.starts_with("sf ")) {
        const std::string_view digits = text.substr(3);
        int index = 0;
        // The digits are read as hex with no prefix, and every character must be used: "sf 1f"
        // sets 31, while "sf 20" (32), "sf 0", "sf 1fz" and "sf " are refused with "1" and leave
        // the frequency unchanged.
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), index, 16);
        const bool valid = error == std::errc() && end == digits.data() + digits.size() &&
                           index >= 1 && index <= 31;
        if (valid) deepwell_frequency_ = index;
        reply(valid ? "0" : "1");
    } else if (text.starts_with("ss ")) {
        reply("0");
    } else if (text == "mn" || text == "fra" || text == "fza") {
        reply("0");
        start_stream(text == "mn"    ? Mode::kDeepwellNoise
                     : text == "fra" ? Mode::kDeepwellChannelA
                                     : Mode::kDeepwellChannelB);
    } else if (text == "ms") {
        stop_stream();
        reply("0");
    } else {
        return false;
    }
    return true;
}

// Stops any stream, drops a dialogue that is under way, and returns to command framing. The line
// format, pen mode, registers and blocks are left as they are.
void Controller::reset_state() {
    stop_stream();
    dialogue_ = Dialogue::kNone;
    framer_.set_mode(CommandFramer::Mode::kCommand);
}

}  // namespace sim
