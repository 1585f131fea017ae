// Parsing qvxhost's command line.
#include "host/host_options.h"

#include <algorithm>
#include <charconv>

namespace qvx::host {

// HostMain prints this to standard output for --help, and to standard error after the message for
// a malformed line.
const char* const kHostUsage =
    "usage: qvxhost [--flavour win2000|nt4] [--state-dir DIR] [--output desktop|x|print]\n"
    "               [--displays LAYOUT|x] [--socket-group GROUP] [--comN PORT]...\n"
    "  --flavour   the system the simulated PC runs (default win2000)\n"
    "  --state-dir the folder of the configuration store (default: $QVX_STATE_DIR, else\n"
    "              $XDG_STATE_HOME/qvx, else ~/.local/state/qvx)\n"
    "  --output    desktop (default): pointer records move the desktop's pointer (uinput when\n"
    "              /dev/uinput is writable, else the X display in $DISPLAY) and clicks sound on\n"
    "              the PC speaker where there is one; x: the X display in $DISPLAY only;\n"
    "              print: only print them\n"
    "  --displays  the monitors user programs see (default: one 1024x768 monitor, 32 bits,\n"
    "              60 Hz, a 28-pixel taskbar at its bottom); x: those of the X display in\n"
    "              $DISPLAY (XRandR); else LAYOUT, monitors separated by commas, each\n"
    "              [*]WxH[+X+Y][@HZ][:BPP]: size, position with a sign before each number\n"
    "              (default: right of the one before), refresh rate (60), bits per pixel (32);\n"
    "              the first is the primary and sits at 0,0 unless '*' marks another, e.g.\n"
    "              1280x1024,1024x768+1280+0@75,1920x1080-1920+0:16\n"
    "  --socket-group  members of GROUP may connect to the host's socket too (mode 0660)\n"
    "  --comN      what serves COM N (1..256); when no port is given, COM1 is sim:KR3 playing\n"
    "              the built-in demo script\n"
    "PORT:\n"
    "  tty:PATH                                        a serial device, e.g. tty:/dev/ttyUSB0\n"
    "  sim:MODEL[,format=FMT][,baud=N][,script=S]      a simulated controller, e.g. sim:KR3\n"
    "      MODEL  KR3 KR3V KR VQ4 J0 J1 J4 BRAVOX Polyte4 Polyte5 DEEPWELL R7501 R7500 R7800\n"
    "             silent\n"
    "      FMT    N81 (default) N72 N82 E71 E72 E81 O71 O72 O81\n"
    "      N      the controller's baud rate (default 9600)\n"
    "      S      a touch script file, demo (the built-in one, default) or none\n"
    "A value may also follow an equals sign: --flavour=nt4.\n"
    "Standard output: the start-up report, then 'pointer at x=X y=Y left=down (pressed)' per\n"
    "record that reaches the mouse class (desktop units 0..65535; each button down or up after\n"
    "the record, and whether the record pressed or released it) and 'beep F Hz D ms' per click\n"
    "sound. Standard error: the drivers' event-log entries as they are written, warnings and\n"
    "errors. SIGINT or SIGTERM stops the PC.\n"
    "Exit status: 0 stopped cleanly, 1 drivers left kernel memory, 2 a malformed command line\n"
    "(or displays that cannot be had), 3 the PC did not start.\n";

namespace {

// The N of "--comN", or nothing when `name` is not such an option. Any run of digits counts,
// so that --com0 and --com0001 are told the range rather than called unknown; a number too big
// for an int is beyond the range too.
std::optional<int> ComNumber(std::string_view name) {
    // A bare "--com" has no number, so it is not taken as a COM option and is reported as unknown.
    if (!name.starts_with("--com") || name.size() == 5) return std::nullopt;
    const std::string_view digits = name.substr(5);
    // Any non-digit after "--com", such as "--com1x" or "--com-1", makes the name unknown rather
    // than out of range.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int number = 0;
    const auto [stop, result] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits too many for an int, e.g. "--com99999999999", make from_chars fail. kMaxComNumber + 1
    // then sends the option to TakePort's range error instead of calling it unknown.
    if (result != std::errc() || stop != digits.data() + digits.size()) return kMaxComNumber + 1;
    return number;
}

// Every option except --help takes a value, so ParseHostOptions also uses this as its test of
// whether an option is known.
bool TakesValue(std::string_view name) {
    return name == "--flavour" || name == "--state-dir" || name == "--output" ||
           name == "--displays" || name == "--socket-group" || ComNumber(name).has_value();
}

bool TakePort(std::string_view name, int number, std::string_view value, HostOptions& options,
              std::string* error) {
    // The range is checked first and reports the name as typed, so "--com0" and "--com0001" both
    // get the 1 to 256 message.
    if (number < 1 || number > kMaxComNumber) {
        *error = std::string(name) + ": COM ports are numbered 1 to 256";
        return false;
    }
    // The option is rebuilt from its number, so "--com01" is reported as "--com1". Duplicates are
    // found by number, so "--com1" and "--com001" collide.
    const std::string option = "--com" + std::to_string(number);
    const bool taken =
        std::any_of(options.ports.begin(), options.ports.end(),
                    [&](const ComPortChoice& port) { return port.com_number == number; });
    if (taken) {
        *error = option + " is given twice";
        return false;
    }
    std::string problem;
    std::optional<ComPortChoice> choice = ParseComPortChoice(number, value, &problem);
    if (!choice) {
        *error = option + ": " + problem;
        return false;
    }
    // Ports are kept in command-line order here; ParseHostOptions sorts them afterwards.
    options.ports.push_back(std::move(*choice));
    return true;
}

// Each branch either stores the value and returns true through the comma operator, or sets the
// error and falls through to false.
bool TakeOption(std::string_view name, std::string_view value, HostOptions& options,
                std::string* error) {
    if (name == "--flavour") {
        const std::optional<Flavour> flavour = ParseFlavour(value);
        // For the options other than ports, a later occurrence replaces an earlier one; only a
        // repeated COM number is refused.
        if (flavour) return options.flavour = *flavour, true;
        *error = "--flavour takes win2000 or nt4, not \"" + std::string(value) + "\"";
    } else if (name == "--state-dir") {
        // "--state-dir=" gives an empty value, which is refused rather than taken as the current
        // folder.
        if (!value.empty()) return options.state_dir = std::filesystem::path(value), true;
        *error = "--state-dir needs a folder";
    } else if (name == "--output") {
        if (value == "desktop") return options.output = OutputMode::kDesktop, true;
        if (value == "x") return options.output = OutputMode::kXDisplay, true;
        if (value == "print") return options.output = OutputMode::kPrint, true;
        *error = "--output takes desktop, x or print, not \"" + std::string(value) + "\"";
    } else if (name == "--displays") {
        if (!value.empty()) return options.displays = std::string(value), true;
        *error = "--displays needs a layout or x";
    } else if (name == "--socket-group") {
        if (!value.empty()) return options.socket_group = std::string(value), true;
        *error = "--socket-group needs a group name";
    } else if (const std::optional<int> number = ComNumber(name)) {
        return TakePort(name, *number, value, options, error);
    } else {
        *error = "unknown option " + std::string(name);
    }
    return false;
}

}  // namespace

// options is reset to its defaults first. After a failure it may still hold the options taken
// before the bad one.
bool ParseHostOptions(std::span<const std::string> args, HostOptions* options, std::string* error) {
    *options = HostOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --help takes no value and does not end parsing, so a malformed argument after it still
        // fails the whole line.
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            continue;
        }
        // A single-dash argument other than -h gets past this test and is then reported as an
        // unknown option.
        if (!arg.starts_with("-")) {
            *error = "unexpected argument " + arg;
            return false;
        }
        // "--name=value" is the same as "--name value".
        const std::size_t equals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, equals);
        if (!TakesValue(name)) {
            *error = "unknown option " + std::string(name);
            return false;
        }
        std::string_view value;
        if (equals != std::string::npos) {
            value = std::string_view(arg).substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "--displays --help" sets the
            // layout to "--help".
            value = args[++i];
        } else {
            *error = std::string(name) + " needs a value";
            return false;
        }
        if (!TakeOption(name, value, *options, error)) return false;
    }
    // The default ports apply only when no --comN is given; naming any port drops the default COM1
    // demo.
    if (options->ports.empty()) options->ports = DefaultComPorts();
    // Numbers are unique by now, so this orders the ports fully: "--com3 X --com1 Y" yields COM1
    // then COM3.
    std::sort(
        options->ports.begin(), options->ports.end(),
        [](const ComPortChoice& a, const ComPortChoice& b) { return a.com_number < b.com_number; });
    return true;
}

}  // namespace qvx::host
