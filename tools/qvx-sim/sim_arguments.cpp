// Reading qvx-sim's command line.
#include "tools/qvx-sim/sim_arguments.h"

#include <cstdlib>
#include <optional>

#include "sim/message_text.h"

namespace qvxsim {

// Printed after a bad-command-line message, and before kSimHelp when help is asked for.
const char* const kSimUsage =
    "usage: qvx-sim serial --model MODEL [--format N81] [--baud 9600] [--script FILE]\n"
    "                      [--version N] [--version-letter C] [--name TEXT] [--seed N]\n"
    "                      [--quiet-frequency CODE0,CODE1] [--ignore-termios]\n"
    "       qvx-sim --help\n"
    "models: KR3 KR3V KR VQ4 J0 J1 J4 BRAVOX Polyte4 Polyte5 DEEPWELL R7501 R7500 R7800 silent\n";

// Follows kSimUsage in the help output; the exit statuses it lists match what main returns.
const char* const kSimHelp =
    "\n"
    "Simulates a serial touchscreen controller behind a pseudo-terminal and prints the path to\n"
    "open (such as /dev/pts/3); serves until SIGINT or SIGTERM.\n"
    "\n"
    "  --model MODEL          the controller model (required)\n"
    "  --format FMT           the line format it answers at: N81 (default), N72, N82, E71, E72,\n"
    "                         E81, O71, O72 or O81\n"
    "  --baud RATE            the rate it answers at (default 9600)\n"
    "  --script FILE          a touch script to play. It starts once a program has opened the\n"
    "                         pty and then left the line alone for 2 seconds (a driver probes and\n"
    "                         initialises the controller first), so nothing is lost before that\n"
    "  --version N            firmware version in the identification reply\n"
    "  --version-letter C     letter after the version digits\n"
    "  --name TEXT            the name the controller answers to a name query\n"
    "  --seed N               seed of the simulated sensor noise and of script garbage\n"
    "  --quiet-frequency C0,C1  the operating frequency, as two hex frequency codes (block 1's\n"
    "                         codes, registers 1 and 13; default 0D,0A), at which the sensor's\n"
    "                         noise is smallest: the further the selected frequency lies from\n"
    "                         it, the noisier the noise samples, so a frequency search should\n"
    "                         pick it\n"
    "  --ignore-termios       treat the line settings a program puts on the pty as always\n"
    "                         matching the controller's (no garbling)\n"
    "\n"
    "Exit status: 0 when stopped by a signal or after --help; 1 when no pty can be made; 2 for\n"
    "a bad command line or script.\n";

namespace {

// Quoted input, escaped and cut short.
std::string Quote(std::string_view text) {
    return "\"" + sim::PrintableText(text) + "\"";
}

// Keeps the first message: the one that stopped the parse.
bool Fail(std::string* error, const std::string& message) {
    // Always returns false, so a caller can write `ok || Fail(...)` or `return Fail(...)` and
    // report the failure in one expression.
    if (error->empty()) *error = message;
    return false;
}

bool ParseNumber(std::string_view text, unsigned long long& out, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull needs a terminated string and a string_view need not be one, hence the copy.
    const std::string copy(text);
    out = std::strtoull(copy.c_str(), &end, base);
    // The whole text must be consumed: "96x" stops at 'x' and is refused.
    return end != nullptr && *end == '\0';
}

// For "0D,0A", code0 is 0x0D and code1 is 0x0A, each limited to one byte; a missing comma or an
// empty half fails.
bool ParseQuiet(std::string_view text, sim::NoiseSettings& noise) {
    const std::size_t comma = text.find(',');
    unsigned long long code0 = 0;
    unsigned long long code1 = 0;
    if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), code0, 16) ||
        !ParseNumber(text.substr(comma + 1), code1, 16) || code0 > 0xFF || code1 > 0xFF) {
        return false;
    }
    // Written only after both codes pass, so a refused value leaves the earlier quiet setting in
    // place.
    noise.quiet =
        sim::FrequencyCodes{static_cast<std::uint8_t>(code0), static_cast<std::uint8_t>(code1)};
    return true;
}

// Returns true when the value is taken; each failure records its message through Fail and returns
// false.
bool TakeOption(std::string_view name, std::string_view value, SimArguments& args,
                std::string* error) {
    unsigned long long number = 0;
    if (name == "--model") {
        // The model is stored even when the lookup fails; the nullptr is then reported as an
        // unknown model.
        args.controller.model = sim::FindModel(value);
        return args.controller.model != nullptr || Fail(error, "unknown model " + Quote(value));
    }
    // The comma expression assigns the value and then yields true; the format text is checked only
    // later, in ParseWords, together with the baud.
    if (name == "--format") return args.format = value, true;
    if (name == "--script") return args.script_path = value, true;
    if (name == "--name") return args.controller.name = std::string(value), true;
    if (name == "--baud") {
        // Accepts rates from 1 to 230400; 0 is refused.
        if (!ParseNumber(value, number) || number == 0 || number > 230400) {
            return Fail(error, "--baud takes a rate such as 9600");
        }
        return args.baud = static_cast<std::uint32_t>(number), true;
    }
    if (name == "--version") {
        if (!ParseNumber(value, number) || number > 9999)
            return Fail(error, "--version takes 0..9999");
        return args.controller.version = static_cast<int>(number), true;
    }
    if (name == "--version-letter") {
        if (value.size() != 1) return Fail(error, "--version-letter takes one letter");
        return args.controller.version_letter = value[0], true;
    }
    if (name == "--seed") {
        if (!ParseNumber(value, number)) return Fail(error, "--seed takes a whole number");
        return args.controller.noise.seed = number, true;
    }
    if (name == "--quiet-frequency") {
        return ParseQuiet(value, args.controller.noise) ||
               Fail(error, "--quiet-frequency takes two hex codes, such as 0D,0A");
    }
    return Fail(error, "unknown option " + Quote(name));  // TakesValue and this list disagree
}

// Lists the options that consume the next word, so it must name the same options that TakeOption
// handles.
bool TakesValue(std::string_view name) {
    for (const char* option : {"--model", "--format", "--baud", "--script", "--version",
                               "--version-letter", "--name", "--seed", "--quiet-frequency"}) {
        if (name == option) return true;
    }
    return false;
}

bool IsHelp(std::string_view word) {
    return word == "--help" || word == "-h";
}

bool ParseWords(const std::vector<std::string_view>& words, SimArguments& args,
                std::string* error) {
    // An empty command line is an error rather than a default device.
    if (words.empty()) return Fail(error, "say what to simulate");
    if (words[0] != "serial") {
        return Fail(error, "unknown device " + Quote(words[0]) + " (only serial is simulated)");
    }
    bool have_model = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view name = words[i];
        // The only option without a value, so it is matched before the checks for value-taking
        // options.
        if (name == "--ignore-termios") {
            args.follow_termios = false;
            continue;
        }
        if (!name.starts_with("-")) return Fail(error, "unexpected argument " + Quote(name));
        if (!TakesValue(name)) return Fail(error, "unknown option " + Quote(name));
        // An option given as the last word has no value to take.
        if (i + 1 >= words.size()) return Fail(error, Quote(name) + " needs a value");
        // ++i consumes the next word as the value whatever it looks like, so "--name --seed" names
        // the controller "--seed".
        if (!TakeOption(name, words[++i], args, error)) return false;
        // Set only after TakeOption succeeded; a repeated --model replaces the earlier one.
        have_model = have_model || name == "--model";
    }
    if (!have_model) return Fail(error, "--model is required");
    // Format and baud are combined only once all words are read, so their order on the line does
    // not matter; the line settings are stored only when a value comes back.
    const std::optional<sim::LineSettings> line = sim::ParseLineFormat(args.format, args.baud);
    if (!line) return Fail(error, "--format takes N81, N72, N82, E71, E72, E81, O71, O72 or O81");
    args.controller.line = *line;
    return true;
}

}  // namespace

// --help anywhere asks for the help, whatever else the line says.
ParsedSimArguments ParseSimArguments(const std::vector<std::string_view>& words) {
    ParsedSimArguments parsed;
    // Help is looked for before anything else is parsed, so "serial --bogus -h" still prints help
    // instead of an error.
    for (const std::string_view word : words) {
        if (IsHelp(word)) {
            parsed.outcome = ParsedSimArguments::Outcome::kHelp;
            return parsed;
        }
    }
    // parsed.error is filled only on the kBad path; on that path args may already be partly set.
    parsed.outcome = ParseWords(words, parsed.args, &parsed.error)
                         ? ParsedSimArguments::Outcome::kRun
                         : ParsedSimArguments::Outcome::kBad;
    return parsed;
}

}  // namespace qvxsim
