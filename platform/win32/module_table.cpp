// The module table: the suite's modules by Windows name, the folders their libraries are found
// in, and the functions of the layer's system modules.
#include "platform/win32/module_table.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/base/strings.h"
#include "platform/win32/display.h"

namespace win {

namespace {

// Every module the system loads by name or links by import, with the library that stands for
// it. Imports are the links the deliverables declare; the loader attaches them first.
const ModuleEntry kModules[] = {
    {"qvxutils.dll", "libqvxutils.so", {}},
    {"QvxRegs.dll", "libqvxregs.so", {}},
    {"QvxUsbIo.dll", "libqvxusbio.so", {}},
    {"QvxResrc.dll", "libqvxresrc.so", {}},
    {"QvxFreq.dll", "libqvxfreq.so", {}},
    {"QvxUsbUI.dll", "libqvxusbui.so", {"QvxUsbIo.dll", "QvxRegs.dll"}},
    {"QvxApiLt.dll", "libqvxapilt.so", {"qvxutils.dll"}},
    {"QvxDW.dll", "libqvxdw.so", {}},
    {"QvxMmCfg.dll", "libqvxmmcfg.so", {}},
    {"Scrubwise.dll", "libscrubwise.so", {}},
    {"QvxTouch.cpl", "libqvxtouch.so", {"QvxRegs.dll", "QvxUsbIo.dll"}},
};

// The layer's own modules: always present in every process, their functions registered by the
// layers that implement them.
const char* const kSystemModules[] = {"kernel32.dll", "user32.dll"};

// Functions that only some flavours have: the multiple-monitor functions came with Windows 98
// and 2000, so on 95 and NT 4 a program that looks them up finds nothing and falls back to one
// screen.
struct ProcFlavours {
    const char* module;
    const char* name;
    FlavourSet flavours;
};
constexpr FlavourSet kMultiMonitorFlavours =
    FlavourBit(Flavour::kWin98) | FlavourBit(Flavour::kWin2000);
const ProcFlavours kProcFlavours[] = {
    {"user32.dll", "MonitorFromWindow", kMultiMonitorFlavours},
    {"user32.dll", "MonitorFromRect", kMultiMonitorFlavours},
    {"user32.dll", "MonitorFromPoint", kMultiMonitorFlavours},
    {"user32.dll", "EnumDisplayMonitors", kMultiMonitorFlavours},
    {"user32.dll", "GetMonitorInfoA", kMultiMonitorFlavours},
    {"user32.dll", "EnumDisplayDevicesA", kMultiMonitorFlavours},
};

struct RegisteredProc {
    FARPROC proc;
    FlavourSet flavours;
};

struct Tables {
    std::mutex mutex;
    std::vector<ModuleEntry> registered;  // guarded by mutex
    // By module key and function name (case as exported). Guarded by mutex.
    std::map<std::pair<std::string, std::string>, RegisteredProc> procs;
};

Tables& tables() {
    static Tables* made = new Tables;
    return *made;
}

// The built-in or registered entry of a module key. Called with the tables' mutex held.
std::optional<ModuleEntry> FindEntry(const std::string& key) {
    for (const ModuleEntry& entry : kModules)
        if (ModuleKey(entry.windows_name) == key) return entry;
    for (const ModuleEntry& entry : tables().registered)
        if (ModuleKey(entry.windows_name) == key) return entry;
    return std::nullopt;
}

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// The layers' registrations of their system-module functions, made once before the first
// registration or lookup (so that a later registration of the same name replaces the layer's).
void RegisterLayerProcs() {
    static std::once_flag once;
    static thread_local bool registering = false;
    if (registering) return;
    std::call_once(once, [] {
        registering = true;
        RegisterDisplayProcs();
        registering = false;
    });
}

}  // namespace

std::string ModuleKey(std::string_view file_name) {
    const auto slash = file_name.find_last_of("\\/");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    std::string name(file_name);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    else if (name.find('.') == std::string::npos)
        name += ".dll";
    return qvx::FoldCase(qvx::AnsiToUtf8(name));
}

std::optional<ModuleEntry> FindModuleEntry(std::string_view file_name) {
    const std::string key = ModuleKey(file_name);
    std::lock_guard lock(tables().mutex);
    return FindEntry(key);
}

bool RegisterModule(ModuleEntry entry) {
    const std::string key = ModuleKey(entry.windows_name);
    if (SystemModuleName(key)) return false;
    std::lock_guard lock(tables().mutex);
    if (FindEntry(key)) return false;
    tables().registered.push_back(std::move(entry));
    return true;
}

void UnregisterModule(std::string_view windows_name) {
    const std::string key = ModuleKey(windows_name);
    std::lock_guard lock(tables().mutex);
    std::erase_if(tables().registered,
                  [&](const ModuleEntry& entry) { return ModuleKey(entry.windows_name) == key; });
}

std::vector<std::string> ModuleSearchPath() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("QVX_MODULE_PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (!folder.empty()) folders.emplace_back(folder);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    const std::filesystem::path program = ProgramFolder();
    if (!program.empty()) {
        folders.push_back(program.string());
        folders.push_back((program / ".." / "lib" / "qvx").lexically_normal().string());
    }
    return folders;
}

std::string FindModuleFile(const ModuleEntry& entry) {
    std::error_code error;
    const std::filesystem::path file(entry.file_name);
    if (file.is_absolute())
        return std::filesystem::is_regular_file(file, error) ? file.string() : std::string();
    for (const std::string& folder : ModuleSearchPath()) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / file;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return {};
}

void* FindOwnSymbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return nullptr;
    // dlsym also searches the libraries a module uses; an export must be the module's own.
    link_map* own = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
    Dl_info info;
    link_map* holder = nullptr;
    if (dladdr1(symbol, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return holder == own ? symbol : nullptr;
}

std::optional<std::string> SystemModuleName(std::string_view file_name) {
    const std::string key = ModuleKey(file_name);
    for (const char* name : kSystemModules)
        if (ModuleKey(name) == key) return std::string(name);
    return std::nullopt;
}

void RegisterSystemProc(std::string_view module, std::string_view name, FARPROC proc,
                        FlavourSet flavours) {
    RegisterLayerProcs();
    std::lock_guard lock(tables().mutex);
    tables().procs[{ModuleKey(module), std::string(name)}] = {proc, flavours};
}

void UnregisterSystemProc(std::string_view module, std::string_view name) {
    RegisterLayerProcs();
    std::lock_guard lock(tables().mutex);
    tables().procs.erase({ModuleKey(module), std::string(name)});
}

FARPROC FindSystemProc(std::string_view module, std::string_view name, Flavour flavour) {
    RegisterLayerProcs();
    const std::string key = ModuleKey(module);
    FlavourSet allowed = kAllFlavours;
    for (const ProcFlavours& limit : kProcFlavours)
        if (ModuleKey(limit.module) == key && name == limit.name) allowed = limit.flavours;
    std::lock_guard lock(tables().mutex);
    const auto found = tables().procs.find({key, std::string(name)});
    if (found == tables().procs.end()) return nullptr;
    allowed &= found->second.flavours;
    return (allowed & FlavourBit(flavour)) != 0 ? found->second.proc : nullptr;
}

}  // namespace win
