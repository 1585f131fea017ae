// Parsing and describing a COM port's configuration.
#include "host/com_port_choice.h"

#include <charconv>

namespace qvx::host {
namespace {

constexpr std::uint32_t kMaxBaud = 230400;

struct Fields {
    std::string_view head;  // "sim:MODEL"
    std::vector<std::string_view> options;
};

Fields Split(std::string_view text) {
    Fields fields;
    std::size_t comma = text.find(',');
    fields.head = text.substr(0, comma);
    while (comma != std::string_view::npos) {
        text.remove_prefix(comma + 1);
        comma = text.find(',');
        fields.options.push_back(text.substr(0, comma));
    }
    return fields;
}

bool ParseBaud(std::string_view text, std::uint32_t* baud) {
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *baud);
    return result == std::errc() && end == text.data() + text.size() && *baud > 0 &&
           *baud <= kMaxBaud;
}

void TakeScript(std::string_view value, ComPortChoice& choice) {
    if (value == "demo") {
        choice.script = ScriptSource::kBuiltInDemo;
    } else if (value == "none") {
        choice.script = ScriptSource::kNone;
    } else {
        choice.script = ScriptSource::kFile;
        choice.script_path = std::string(value);
    }
}

// One "name=value" option of a simulated port; the format is checked once the rate is known.
bool TakeOption(std::string_view option, ComPortChoice& choice, std::string& format,
                std::string* error) {
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    if (equals == std::string_view::npos || value.empty()) {
        *error = "option \"" + std::string(option) + "\" needs a value (name=value)";
    } else if (name == "format") {
        format = value;
        return true;
    } else if (name == "baud") {
        if (ParseBaud(value, &choice.line.baud)) return true;
        *error = "baud=" + std::string(value) + " is not a rate from 1 to 230400";
    } else if (name == "script") {
        TakeScript(value, choice);
        return true;
    } else {
        *error = "unknown option \"" + std::string(name) + "\" (format, baud, script)";
    }
    return false;
}

std::optional<ComPortChoice> ParseSimulated(ComPortChoice choice, const Fields& fields,
                                            std::string* error) {
    const std::string_view model = fields.head.substr(4);
    choice.model = sim::FindModel(model);
    if (choice.model == nullptr) {
        *error = "unknown controller model \"" + std::string(model) + "\"";
        return std::nullopt;
    }
    std::string format = "N81";
    for (const std::string_view option : fields.options) {
        if (!TakeOption(option, choice, format, error)) return std::nullopt;
    }
    const std::optional<sim::LineSettings> line = sim::ParseLineFormat(format, choice.line.baud);
    if (!line) {
        *error = "format=" + format + " is not a line format such as N81 or E71";
        return std::nullopt;
    }
    choice.line = *line;
    return choice;
}

}  // namespace

std::optional<ComPortChoice> ParseComPortChoice(int com_number, std::string_view text,
                                                std::string* error) {
    ComPortChoice choice;
    choice.com_number = com_number;
    if (text.starts_with("tty:")) {
        choice.kind = ComPortChoice::Kind::kTty;
        choice.tty_path = std::string(text.substr(4));
        if (!choice.tty_path.empty()) return choice;
        *error = "tty: needs the path of a terminal device, such as tty:/dev/ttyUSB0";
        return std::nullopt;
    }
    if (text.starts_with("sim:")) return ParseSimulated(choice, Split(text), error);
    *error = "\"" + std::string(text) + "\" is neither tty:PATH nor sim:MODEL[,options]";
    return std::nullopt;
}

std::vector<ComPortChoice> DefaultComPorts() {
    ComPortChoice com1;
    com1.model = &sim::Model(sim::ModelId::kKR3);
    com1.line = *sim::ParseLineFormat("N81", 9600);
    return {com1};
}

std::string DescribeComPort(const ComPortChoice& choice) {
    std::string text = "COM" + std::to_string(choice.com_number) + ": ";
    if (choice.kind == ComPortChoice::Kind::kTty) return text + "tty " + choice.tty_path;
    text += "simulated " + std::string(choice.model->name) + ", " + sim::FormatName(choice.line) +
            " at " + std::to_string(choice.line.baud) + " baud, ";
    switch (choice.script) {
        case ScriptSource::kBuiltInDemo:
            return text + "playing the built-in demo script";
        case ScriptSource::kFile:
            return text + "playing " + choice.script_path;
        case ScriptSource::kNone:
            return text + "untouched";
    }
    return text;
}

}  // namespace qvx::host
