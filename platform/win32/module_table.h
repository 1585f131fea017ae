// The one table of the suite's modules: each Windows module name the system loads, the shared
// library that stands for it and the modules it links by import; where those libraries are
// looked for; and the functions of the layer's own system modules (user32.dll, kernel32.dll)
// with the flavours that have them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/flavour.h"
#include "platform/win32/module.h"

namespace win {

struct ModuleEntry {
    std::string windows_name;  // "QvxResrc.dll"
    // The shared library's file name ("libqvxresrc.so"), looked for along the module path; or
    // an absolute path, taken as it is.
    std::string file_name;
    // Windows names of the modules it links by import.
    std::vector<std::string> imports;
};

// The key under which a module name is compared: the last path component, ".dll" added when it
// has no extension (a trailing dot means none), folded to one letter case.
std::string ModuleKey(std::string_view file_name);

std::optional<ModuleEntry> FindModuleEntry(std::string_view file_name);
// Adds an entry beside the built-in ones (tests, and modules the table does not know yet);
// false when a module of that name is already there.
bool RegisterModule(ModuleEntry entry);
void UnregisterModule(std::string_view windows_name);

// The folders a module's library is looked for in, in order: each folder of QVX_MODULE_PATH
// (colon-separated), the folder of the running program, and that folder's ../lib/qvx.
std::vector<std::string> ModuleSearchPath();
// The library's path, or empty when it is in none of those folders.
std::string FindModuleFile(const ModuleEntry& entry);

// A symbol that the library defines itself (not one of a library it uses), or nullptr.
void* FindOwnSymbol(void* library, const char* name);

// System modules: their Windows name as the table spells it, or nothing.
std::optional<std::string> SystemModuleName(std::string_view file_name);

using FlavourSet = unsigned;
constexpr FlavourSet FlavourBit(Flavour flavour) {
    return 1u << static_cast<unsigned>(flavour);
}
inline constexpr FlavourSet kAllFlavours = FlavourBit(Flavour::kWin95) |
                                           FlavourBit(Flavour::kWin98) | FlavourBit(Flavour::kNt4) |
                                           FlavourBit(Flavour::kWin2000);

// A layer's implementation of a system module's function, for GetProcAddress. A function that
// not every flavour has (the monitor functions of user32) is given out only under the flavours
// of the table, whatever the registration says; `flavours` may narrow it further. A second
// registration of a name replaces the first.
void RegisterSystemProc(std::string_view module, std::string_view name, FARPROC proc,
                        FlavourSet flavours = kAllFlavours);
void UnregisterSystemProc(std::string_view module, std::string_view name);
FARPROC FindSystemProc(std::string_view module, std::string_view name, Flavour flavour);

}  // namespace win
