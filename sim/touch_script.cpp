// Parsing of touch scripts, with a message naming the line for anything it cannot read.
#include "sim/touch_script.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/message_text.h"

namespace sim {
namespace {

// Anything from the first '#' on is dropped, even inside a word. Words are split on space, tab and
// CR, so CRLF text parses like LF text, and a blank or comment-only line gives no words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        // Stops an empty word being added when the line ends in separators.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be consumed, so "10ms" and "3G" fail, and so does a value out of range for
// T. A leading '-' parses for signed T, so callers check for negatives themselves.
template <class T>
bool Number(std::string_view word, T& out, int base = 10) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out, base);
    return error == std::errc() && end == word.data() + word.size();
}

class Parser {
  public:
    // Splits on '\n' only. Text that ends in '\n' gives a last empty line, and empty text gives
    // one empty line; both are skipped later as blank.
    explicit Parser(std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = text.find('\n', start);
            lines_.push_back(text.substr(
                start, end == std::string_view::npos ? text.size() - start : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }

    ScriptParse run() {
        TouchScript script;
        // The top level is parsed as a block outside any repeat, so a stray "end" there is an
        // error.
        if (!block(script.steps, false)) return ScriptParse{std::nullopt, error_};
        return ScriptParse{std::move(script), ""};
    }

  private:
    // Always returns false, so callers can write `ok || fail(...)`. It prefixes line_, the 1-based
    // line last read by block.
    bool fail(const std::string& message) {
        error_ = "line " + std::to_string(line_) + ": " + message;
        return false;
    }

    // Steps up to the end of the text, or up to "end" when inside a repeat.
    bool block(std::vector<ScriptStep>& steps, bool inside_repeat) {
        // Remembers the line of the repeat that opened this block, so that a missing "end" is
        // reported there.
        const int opened_at = line_;
        while (next_ < lines_.size()) {
            // next_ is advanced first, so line_ is 1-based and next_ - 1 indexes the line being
            // read.
            line_ = static_cast<int>(++next_);
            const std::vector<std::string_view> words = Words(lines_[next_ - 1]);
            if (words.empty()) continue;
            if (words[0] == "end") {
                if (!inside_repeat) return fail("\"end\" without \"repeat\"");
                // Returns to the repeat that called this block with next_ past the "end", so the
                // outer block goes on from the next line.
                return words.size() == 1 || fail("\"end\" takes nothing after it");
            }
            ScriptStep step;
            step.line = line_;
            // The first bad step stops the whole parse, and error_ keeps its message.
            if (!parse_step(words, step)) return false;
            steps.push_back(std::move(step));
        }
        if (inside_repeat) {
            line_ = opened_at;
            return fail("\"repeat\" without \"end\"");
        }
        return true;
    }

    bool point(const std::vector<std::string_view>& words, ScriptStep& step) {
        // Callers check the word count first, so w[1] and w[2] exist. A value such as 3000 parses
        // here and is caught by the range check that follows.
        if (!Number(words[1], step.point.x) || !Number(words[2], step.point.y)) {
            return fail("a point is two whole numbers, raw units 0..2047");
        }
        if (step.point.x < 0 || step.point.x > 2047 || step.point.y < 0 || step.point.y > 2047) {
            return fail("a point's coordinates lie in 0..2047");
        }
        return true;
    }

    bool duration(std::string_view word, std::int64_t& ms) {
        return (Number(word, ms) && ms >= 0) || fail("a time is a whole number of milliseconds");
    }

    bool parse_step(const std::vector<std::string_view>& w, ScriptStep& s);
    bool parse_line_step(const std::vector<std::string_view>& w, ScriptStep& s);

    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    int line_ = 0;
    std::string error_;
};

bool Parser::parse_step(const std::vector<std::string_view>& w, ScriptStep& s) {
    using Op = ScriptStep::Op;
    const std::string_view op = w[0];
    const std::size_t n = w.size();
    if (op == "finger" || op == "pen") {
        s.op = Op::kKind;
        s.kind = op == "pen" ? TouchKind::kPen : TouchKind::kFinger;
        return n == 1 || fail("\"" + std::string(op) + "\" takes nothing after it");
    }
    if (op == "down") {
        s.op = Op::kDown;
        // The && means point runs only when there are exactly three words.
        return (n == 3 || fail("use: down X Y")) && point(w, s);
    }
    if (op == "move") {
        s.op = Op::kMove;
        if (n != 3 && n != 4) return fail("use: move X Y [MS]");
        return point(w, s) && (n == 3 || duration(w[3], s.ms));
    }
    if (op == "hold" || op == "wait") {
        s.op = op == "hold" ? Op::kHold : Op::kWait;
        return (n == 2 || fail("use: " + std::string(op) + " MS")) && duration(w[1], s.ms);
    }
    if (op == "up") {
        s.op = Op::kUp;
        // "up drop" sets drop; any other second word leaves it false and fails.
        s.drop = n == 2 && w[1] == "drop";
        return n == 1 || s.drop || fail("use: up [drop]");
    }
    if (op == "repeat") {
        s.op = Op::kRepeat;
        if (n != 2) return fail("use: repeat N | repeat forever");
        if (w[1] == "forever") {
            // -1 marks forever. A count of 0 passes the check.
            s.count = -1;
        } else if (!Number(w[1], s.count) || s.count < 0) {
            return fail("a repeat count is a whole number or \"forever\"");
        }
        // The body is parsed recursively up to its own "end", so nested repeats each close their
        // innermost open repeat.
        return block(s.body, true);
    }
    return parse_line_step(w, s);
}

// Steps about the line and the controller rather than the sensor.
bool Parser::parse_line_step(const std::vector<std::string_view>& w, ScriptStep& s) {
    using Op = ScriptStep::Op;
    const std::string_view op = w[0];
    const std::size_t n = w.size();
    if (op == "rate" || op == "garbage") {
        s.op = op == "rate" ? Op::kRate : Op::kGarbage;
        // Both values must be from 0 to 100000, and the same message covers a wrong word count,
        // non-numbers and values out of range.
        if (n != 2 || !Number(w[1], s.count) || s.count < 0 || s.count > 100000) {
            return fail("use: " + std::string(op) + " N (a whole number up to 100000)");
        }
        return true;
    }
    if (op == "noise") {
        s.op = Op::kNoise;
        if (n < 2) return fail("use: noise HH [HH ...] (hex bytes)");
        for (std::size_t i = 1; i < n; ++i) {
            unsigned value = 0;
            // At most two hex digits keeps the value within 0..0xFF. "100" is refused for its
            // length, and "3G" or a "0x" prefix is refused by Number.
            if (w[i].size() > 2 || !Number(w[i], value, 16)) {
                return fail("\"" + PrintableText(w[i]) + "\" is not a hex byte");
            }
            s.bytes.push_back(static_cast<std::uint8_t>(value));
        }
        return true;
    }
    if (op == "silence") {
        s.op = Op::kSilence;
        // -1 means until "answer", unless a time given after silence overwrites it.
        s.ms = -1;
        // When the time is bad, duration's message is replaced by the use message, because the ||
        // goes on to call fail again.
        return n == 1 || (n == 2 && duration(w[1], s.ms)) || fail("use: silence [MS]");
    }
    if (op == "answer") {
        s.op = Op::kAnswer;
        return n == 1 || fail("\"answer\" takes nothing after it");
    }
    // PrintableText escapes binary bytes, for example \x01 and \xFF, and cuts a long word at 64
    // characters followed by "...".
    return fail("unknown step \"" + PrintableText(op) + "\"");
}

}  // namespace

ScriptParse ParseTouchScript(std::string_view text) {
    return Parser(text).run();
}

// A directory opens as a stream that yields nothing, which would play as an empty script: it is
// refused by name. Any other failure to read names the system's reason, except a missing file,
// which is simply one that cannot be read.
ScriptParse LoadTouchScript(const std::string& path) {
    // The path is escaped once, so control characters in it appear as, for example, \x1B in every
    // message.
    const std::string name = PrintableText(path);
    std::error_code status_error;
    // The error_code overload does not throw. If the status cannot be read, the path is not
    // treated as a folder, and opening it below reports the failure.
    if (std::filesystem::is_directory(path, status_error)) {
        return ScriptParse{std::nullopt, name + ": is a folder, not a touch script file"};
    }
    // errno is cleared first, so a failure that leaves it unset gives the plain "cannot be read"
    // message.
    errno = 0;
    std::ifstream file(path);
    if (!file) {
        const int reason = errno;
        if (reason == 0 || reason == ENOENT)
            return ScriptParse{std::nullopt, name + ": cannot be read"};
        return ScriptParse{std::nullopt, name + ": cannot be read (" + std::strerror(reason) + ")"};
    }
    std::stringstream text;
    text << file.rdbuf();
    // bad() catches a read error during the copy, after the open has succeeded.
    if (file.bad()) return ScriptParse{std::nullopt, name + ": cannot be read"};
    ScriptParse parse = ParseTouchScript(text.str());
    // Parse errors get the file name in front, giving "path: line N: ...".
    if (!parse.script) parse.error = name + ": " + parse.error;
    return parse;
}

}  // namespace sim
