// Export and import files: a header line, then for each key a "[full key path]" line followed by
// its values in the text form of reg_text.h; "[-full key path]" deletes a key tree on import.
// Blank lines and lines starting with ';' are ignored; a hexadecimal value may continue on the
// next lines while a line ends in "\".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/session.h"
#include "tools/qvx-reg/key_path.h"
#include "tools/qvx-reg/reg_text.h"

namespace qvx::regtool {

inline constexpr std::string_view kExportHeader = "QVX Registry Export 1";

// Appends `path` and everything below it: each key's values in their order, then its sub-keys.
// On failure `failed_key` names the key that could not be read.
DWORD ExportTree(reg::Session& session, const KeyPath& path, std::string* text,
                 std::string* failed_key);

struct ImportStep {
    enum class Kind { kKey, kDeleteKey, kValue };
    Kind kind = Kind::kKey;
    int line = 0;
    KeyPath key;
    ValueLine value;
};

struct ImportProblem {
    int line = 0;
    std::string message;
};

// Parses a whole file before anything is applied, checking every name and path as the store
// would; false with the first problem found.
bool ParseImport(std::string_view text, std::vector<ImportStep>* steps, ImportProblem* problem);

// Applies the steps in order as one change: all of them, or at the first failure (a refusal, a
// failure of the store) none, reported with the step's line. Other processes see the import
// only once it is complete, and a process killed during it leaves the store as it was.
DWORD ApplyImport(reg::Session& session, const std::vector<ImportStep>& steps,
                  ImportProblem* problem);

}  // namespace qvx::regtool
