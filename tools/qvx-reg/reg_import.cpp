// Reading and applying import files.
#include <algorithm>
#include <optional>

#include "platform/registry/key_names.h"
#include "tools/qvx-reg/reg_file.h"
#include "tools/qvx-reg/scoped_key.h"

namespace qvx::regtool {
namespace {

// Header lines accepted at the top of a file: ours, and those of .reg files (whose data is
// taken as the bytes to store).
const std::string_view kHeaders[] = {kExportHeader, "Windows Registry Editor Version 5.00",
                                     "REGEDIT4"};

// ParseImport checks these marks before the text is split into lines.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeByteOrderMark = "\xFE\xFF";

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A trailing '\r' is dropped as well, so files with CRLF line ends parse the same as files
    // with LF line ends.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits on '\n' and trims each line. A final line break adds no empty line: "a\n\nb\n" gives "a",
// "", "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(Trim(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Called only for a non-empty line starting with '['. The brackets and an optional leading '-' are
// stripped before the path is parsed.
bool ParseKeyLine(std::string_view line, ImportStep* step, std::string* error) {
    if (line.back() != ']') return *error = "a key line must end with ']'", false;
    // "[-HKCU\A]" gives the inner text "-HKCU\A"; the '-' then makes this a delete step for
    // HKCU\A.
    std::string_view inner = line.substr(1, line.size() - 2);
    step->kind = ImportStep::Kind::kKey;
    if (!inner.empty() && inner[0] == '-') {
        step->kind = ImportStep::Kind::kDeleteKey;
        inner.remove_prefix(1);
    }
    const auto path = ParseKeyPath(inner);
    if (!path) return *error = "not a key path: " + std::string(inner), false;
    // Depth is checked while parsing, so a too-deep key refuses the whole file before anything is
    // applied.
    if (path->Depth() > reg::kMaxKeyDepth) {
        return *error =
                   "the key lies more than " + std::to_string(reg::kMaxKeyDepth) + " levels deep",
               false;
    }
    step->key = *path;
    return true;
}

// What the store would refuse is refused here, before anything is written.
bool CheckValueLine(const ValueLine& value, std::string* error) {
    // Only the name is checked here; ParseValueLine has already validated the data.
    if (reg::CheckValueName(value.name) == ERROR_SUCCESS) return true;
    *error = "not a value name (valid UTF-8, at most " + std::to_string(reg::kMaxValueNameChars) +
             " characters, no control characters)";
    return false;
}

// `key` is the key of the last [key] line, for the value lines after it.
DWORD ApplyStep(reg::Session& session, const ImportStep& step, ScopedKey* key) {
    switch (step.kind) {
        case ImportStep::Kind::kKey:
            // Each [key] step creates the key if needed and puts its handle in `key`, which the
            // value steps after it write through.
            return session.CreateKey(step.key.root, step.key.sub_key, KEY_SET_VALUE, key->Receive(),
                                     nullptr);
        case ImportStep::Kind::kDeleteKey: {
            // The handle is dropped before the tree is deleted. ParseImport lets no value step
            // follow a delete without a new [key] line.
            key->Reset();
            const DWORD error = session.DeleteTree(step.key.root, step.key.sub_key);
            // Deleting a key that is already absent counts as done, so the same file can be
            // imported again.
            return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
        }
        case ImportStep::Kind::kValue: {
            // A present value means set. nullopt (written "-") means delete, and there too an
            // absent value is not an error.
            if (step.value.value) {
                const reg::RegValue& value = *step.value.value;
                return session.SetValue(key->Get(), step.value.name, value.type, value.data);
            }
            const DWORD error = session.DeleteValue(key->Get(), step.value.name);
            return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
        }
    }
    // Reached only when `kind` holds none of the three enumerators.
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

bool ParseImport(std::string_view text, std::vector<ImportStep>* steps, ImportProblem* problem) {
    // Editors that save UTF-8 with a byte-order mark mean the same text; UTF-16 (as the
    // platform's own registry editor writes by default) is another encoding altogether.
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    // A UTF-16 file is refused outright rather than read as bytes.
    if (text.starts_with(kUtf16LeByteOrderMark) || text.starts_with(kUtf16BeByteOrderMark)) {
        return *problem = {1,
                           "the file starts with a UTF-16 byte-order mark; save it as UTF-8 "
                           "text and import it again"},
               false;
    }
    // Catches UTF-16 text that has no byte-order mark: each ASCII character in it has a zero byte
    // beside it.
    if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')) {
        return *problem = {1,
                           "the file is UTF-16 text (a NUL byte beside each character); save "
                           "it as UTF-8 text and import it again"},
               false;
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    // The key that the following value lines belong to. A delete line resets it to nullopt, so
    // value lines after a delete are refused.
    std::optional<KeyPath> current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        // A copy, because continuation lines are appended to it below.
        std::string line(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        // Header lines are skipped only among the first two lines and only before any step or key
        // line. For example, a blank line followed by "REGEDIT4" is accepted.
        if (steps->empty() && !current && i < 2 &&
            std::find(std::begin(kHeaders), std::end(kHeaders), line) != std::end(kHeaders)) {
            continue;
        }
        ImportStep step;
        step.line = line_number;
        std::string error;
        if (line[0] == '[') {
            if (!ParseKeyLine(line, &step, &error)) return *problem = {line_number, error}, false;
            current = step.kind == ImportStep::Kind::kKey ? std::optional(step.key) : std::nullopt;
        } else if (line[0] == '"' || line[0] == '@') {
            // Continuation lines are joined after trimming, so "hex:01,02,\" followed by "  03"
            // becomes "hex:01,02,03". The step keeps the line number where the value began.
            while (line.back() == '\\' && i + 1 < lines.size()) {
                line.pop_back();
                line += lines[++i];
            }
            if (!current)
                return *problem = {line_number, "a value must follow a [key] line"}, false;
            step.kind = ImportStep::Kind::kValue;
            step.key = *current;
            // Data errors and name errors are both reported at the value's first line.
            if (!ParseValueLine(line, &step.value, &error) || !CheckValueLine(step.value, &error)) {
                return *problem = {line_number, error}, false;
            }
        } else {
            return *problem = {line_number, "not a [key] line, a value line or a comment"}, false;
        }
        // Each kept line becomes one step, in file order, and ApplyImport follows that order.
        steps->push_back(std::move(step));
    }
    return true;
}

DWORD ApplyImport(reg::Session& session, const std::vector<ImportStep>& steps,
                  ImportProblem* problem) {
    // A failure of the store itself at the end (the commit) is reported at the last line.
    *problem = {steps.empty() ? 0 : steps.back().line, "the store"};
    return session.Transact([&]() -> DWORD {
        // One handle is shared across all the steps, so each value step writes through the key
        // opened by the latest [key] step.
        ScopedKey key(session);
        for (const ImportStep& step : steps) {
            if (const DWORD error = ApplyStep(session, step, &key)) {
                *problem = {step.line, step.key.Text()};
                return error;
            }
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace qvx::regtool
