// One line of a replay trace, parsed into the directive it holds.
#include "tools/qvx-replay/trace_parser.h"

#include <charconv>
#include <limits>

namespace replay {
namespace {

// Together with kUint32Max these bound a config value, so both signed and unsigned 32-bit registry
// values fit: -2147483648 and 4294967295 both pass.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    // Carriage return counts as a separator, so a CRLF line ends cleanly ("tick\r" gives tick 1);
    // newline is not in the set.
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; };
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i]))
            ++i;
        // Only non-empty runs become words, so leading, trailing or repeated whitespace yields no
        // empty words.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Error and Ok each fill exactly one of the two ParsedLine members.
ParsedLine Error(std::string message) {
    return ParsedLine{std::nullopt, std::move(message)};
}
ParsedLine Ok(Directive directive) {
    return ParsedLine{std::move(directive), {}};
}

// Input quoted in a message: a byte outside printable ASCII as \xNN, and at most 64 characters,
// so that binary fed by mistake neither garbles the terminal nor floods it.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kLimit = 64;
    std::string out = "\"";
    std::size_t taken = 0;
    for (const char c : text) {
        // The check runs before each character is taken, so exactly 64 are kept and a 65th brings
        // the ellipsis; a text of exactly 64 characters closes without it.
        if (taken++ == kLimit) return out + "\"...";
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
            continue;
        }
        constexpr char kHex[] = "0123456789ABCDEF";
        // An escaped byte still counts as one of the 64, though it adds four characters: 0x7F
        // becomes \x7F.
        out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
    return out + "\"";
}

// Stops at the first bad setting, so a line with one wrong NAME=VALUE yields no directive at all.
ParsedLine ParseConfig(const std::vector<std::string_view>& args) {
    ConfigDirective config;
    for (const std::string_view arg : args) {
        const std::size_t eq = arg.find('=');
        if (eq == std::string_view::npos) return Error("expected NAME=VALUE, got " + Quoted(arg));
        const std::string_view name = arg.substr(0, eq);
        const ConfigField* field = FindConfigField(name);
        if (field == nullptr) return Error("unknown configuration value " + Quoted(name));
        const auto value = ParseTraceNumber(arg.substr(eq + 1), kInt32Min, kUint32Max);
        if (!value) return Error("bad 32-bit value in " + Quoted(arg));
        config.settings.push_back({field, *value});
    }
    return Ok(std::move(config));
}

std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
    // Exactly two characters are required, so "0" and "C00" fail here.
    if (text.size() != 2) return std::nullopt;
    std::uint8_t byte = 0;
    // from_chars must consume both characters, so "0x" stops after the 0 and is refused; a minus
    // is refused because the target is unsigned.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + 2, byte, 16);
    if (ec != std::errc() || end != text.data() + 2) return std::nullopt;
    return byte;
}

ParsedLine ParseBytes(const std::vector<std::string_view>& args) {
    BytesDirective bytes;
    for (const std::string_view arg : args) {
        const std::optional<std::uint8_t> byte = ParseHexByte(arg);
        if (!byte) return Error("expected two hex digits, got " + Quoted(arg));
        bytes.bytes.push_back(*byte);
    }
    return Ok(std::move(bytes));
}

ParsedLine ParseTick(const std::vector<std::string_view>& args) {
    // More than one count is an error; with none, the count keeps its default of 1.
    if (args.size() > 1) return Error("tick takes at most one count");
    TickDirective tick;
    if (args.empty()) return Ok(tick);
    const auto count = ParseTraceNumber(args[0], 0, kUint32Max);
    if (!count) return Error("bad tick count " + Quoted(args[0]));
    tick.count = static_cast<std::uint32_t>(*count);
    return Ok(tick);
}

ParsedLine ParseArm(const std::vector<std::string_view>& args) {
    if (args.size() != 2) return Error("arm takes SIZE and WAITMS");
    // The size may be 0 up to kMaxReplyBuffer (1048576), so 2000000 is refused; the wait may be
    // any unsigned 32-bit value.
    const auto size = ParseTraceNumber(args[0], 0, kMaxReplyBuffer);
    if (!size) {
        return Error("bad buffer size " + Quoted(args[0]) + " (0 to " +
                     std::to_string(kMaxReplyBuffer) + ")");
    }
    const auto wait = ParseTraceNumber(args[1], 0, kUint32Max);
    if (!wait) return Error("bad wait " + Quoted(args[1]));
    return Ok(ArmDirective{static_cast<std::uint32_t>(*size), static_cast<std::uint32_t>(*wait)});
}

}  // namespace

std::optional<std::int64_t> ParseTraceNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max) {
    int base = 10;
    bool negative = false;
    // A 0x prefix and a minus exclude each other: "-0x1" takes the minus branch, is read as
    // decimal, stops at 'x' and fails.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    }
    // This catches an empty string as well as a bare "-" or "0x".
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Keeping the magnitude within int64 means the negation and the cast cannot overflow; larger
    // inputs are refused rather than wrapped.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // For example, "-2147483649" gives -2147483649, one below kInt32Min, so a config value refuses
    // it, while "4294967296" is one above kUint32Max.
    if (value < min || value > max) return std::nullopt;
    return value;
}

ParsedLine ParseTraceLine(std::string_view line) {
    // A '#' anywhere ends the line, even in the middle of a word, so "tick 3#x" parses as tick 3.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
        line = line.substr(0, hash);
    }
    const std::vector<std::string_view> words = SplitWords(line);
    // A default ParsedLine: no directive and an empty error.
    if (words.empty()) return {};
    const std::string_view directive = words[0];
    const std::vector<std::string_view> args(words.begin() + 1, words.end());
    // Directive names compare case-sensitively, so "Tick" is an unknown directive.
    if (directive == "config") return ParseConfig(args);
    if (directive == "bytes") return ParseBytes(args);
    if (directive == "tick") return ParseTick(args);
    if (directive == "arm") return ParseArm(args);
    if (directive == "reset")
        return args.empty() ? Ok(ResetDirective{}) : Error("reset takes nothing");
    return Error("unknown directive " + Quoted(directive));
}

}  // namespace replay
