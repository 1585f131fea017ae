// qvx-sim: a simulated serial touchscreen controller behind a pty, for the tty backend, the host
// and manual tests. Prints the pty's path and serves until SIGINT or SIGTERM; a script plays
// once a program has opened the pty and finished its start-up.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "sim/controller.h"
#include "sim/message_text.h"
#include "sim/pty_binding.h"
#include "sim/script_player.h"

namespace {

constexpr const char* kUsage =
    "usage: qvx-sim serial --model MODEL [--format N81] [--baud 9600] [--script FILE]\n"
    "                      [--version N] [--version-letter C] [--name TEXT] [--seed N]\n"
    "                      [--quiet-frequency CODE0,CODE1] [--ignore-termios]\n"
    "       qvx-sim --help\n"
    "models: KR3 KR3V KR VQ4 J0 J1 J4 BRAVOX Polyte4 Polyte5 DEEPWELL R7501 R7500 R7800 silent\n";

constexpr const char* kHelp =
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

struct Arguments {
    sim::ControllerOptions controller;
    std::string format = "N81";
    std::uint32_t baud = 9600;
    std::string script_path;
    bool follow_termios = true;
};

// Quoted input, escaped and cut short.
std::string Quote(std::string_view text) {
    return "\"" + sim::PrintableText(text) + "\"";
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "qvx-sim: %s\n%s", message.c_str(), kUsage);
    return false;
}

bool ParseNumber(std::string_view text, unsigned long long& out, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    const std::string copy(text);
    out = std::strtoull(copy.c_str(), &end, base);
    return end != nullptr && *end == '\0';
}

bool ParseQuiet(std::string_view text, sim::NoiseSettings& noise) {
    const std::size_t comma = text.find(',');
    unsigned long long code0 = 0;
    unsigned long long code1 = 0;
    if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), code0, 16) ||
        !ParseNumber(text.substr(comma + 1), code1, 16) || code0 > 0xFF || code1 > 0xFF) {
        return false;
    }
    noise.quiet =
        sim::FrequencyCodes{static_cast<std::uint8_t>(code0), static_cast<std::uint8_t>(code1)};
    return true;
}

bool TakeOption(std::string_view name, std::string_view value, Arguments& args) {
    unsigned long long number = 0;
    if (name == "--model") {
        args.controller.model = sim::FindModel(value);
        return args.controller.model != nullptr || Fail("unknown model " + Quote(value));
    }
    if (name == "--format") return args.format = value, true;
    if (name == "--script") return args.script_path = value, true;
    if (name == "--name") return args.controller.name = std::string(value), true;
    if (name == "--baud") {
        if (!ParseNumber(value, number) || number == 0 || number > 230400) {
            return Fail("--baud takes a rate such as 9600");
        }
        return args.baud = static_cast<std::uint32_t>(number), true;
    }
    if (name == "--version") {
        if (!ParseNumber(value, number) || number > 9999) return Fail("--version takes 0..9999");
        return args.controller.version = static_cast<int>(number), true;
    }
    if (name == "--version-letter") {
        if (value.size() != 1) return Fail("--version-letter takes one letter");
        return args.controller.version_letter = value[0], true;
    }
    if (name == "--seed") {
        if (!ParseNumber(value, number)) return Fail("--seed takes a whole number");
        return args.controller.noise.seed = number, true;
    }
    if (name == "--quiet-frequency") {
        return ParseQuiet(value, args.controller.noise) ||
               Fail("--quiet-frequency takes two hex codes, such as 0D,0A");
    }
    return Fail("unknown option " + Quote(name));  // TakesValue and this list disagree
}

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

// --help anywhere asks for the help, whatever else the line says.
bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (IsHelp(argv[i])) return true;
    }
    return false;
}

bool ParseArguments(int argc, char** argv, Arguments& args) {
    if (argc < 2) return Fail("say what to simulate");
    if (std::string_view(argv[1]) != "serial") {
        return Fail("unknown device " + Quote(argv[1]) + " (only serial is simulated)");
    }
    bool have_model = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--ignore-termios") {
            args.follow_termios = false;
            continue;
        }
        if (!name.starts_with("-")) return Fail("unexpected argument " + Quote(name));
        if (!TakesValue(name)) return Fail("unknown option " + Quote(name));
        if (i + 1 >= argc) return Fail(Quote(name) + " needs a value");
        if (!TakeOption(name, argv[++i], args)) return false;
        have_model = have_model || name == "--model";
    }
    if (!have_model) return Fail("--model is required");
    const std::optional<sim::LineSettings> line = sim::ParseLineFormat(args.format, args.baud);
    if (!line) return Fail("--format takes N81, N72, N82, E71, E72, E81, O71, O72 or O81");
    args.controller.line = *line;
    return true;
}

int Serve(const Arguments& args, sigset_t& signals) {
    std::optional<sim::TouchScript> script;
    if (!args.script_path.empty()) {
        sim::ScriptParse parse = sim::LoadTouchScript(args.script_path);
        if (!parse.script) {
            std::fprintf(stderr, "qvx-sim: --script %s\n", parse.error.c_str());
            return 2;
        }
        script = std::move(parse.script);
    }
    qvx::RealClock clock;
    sim::Controller controller(clock, args.controller);
    std::string error;
    auto pty = sim::PtyBinding::Open(controller, clock, {args.follow_termios}, error);
    if (!pty) {
        std::fprintf(stderr, "qvx-sim: %s\n", error.c_str());
        return 1;
    }
    std::optional<sim::ScriptPlayer> player;
    if (script) {
        player.emplace(controller, std::move(*script), args.controller.noise.seed);
        player->start_when_host_ready();
    }
    std::printf("%s\n", pty->slave_path().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so that only sigwait takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (WantsHelp(argc, argv)) {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    Arguments args;
    if (!ParseArguments(argc, argv, args)) return 2;
    return Serve(args, signals);
}
