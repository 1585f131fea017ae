// The modules each process has loaded: their reference counts, attach and detach, and the
// exports they give out.
#include "platform/win32/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module_table.h"
#include "platform/win32/process.h"

namespace win {

namespace {

// A module one process has loaded; its address is the process's HMODULE for it.
struct LoadedModule {
    std::string key;  // ModuleKey of its Windows name
    void* library = nullptr;
    ModuleEntryPoint entry = nullptr;
    int references = 1;
    std::vector<HMODULE> imports;  // loaded for it, freed after its detach
};

// A system module or the program: one record for all processes, never unloaded.
struct FixedModule {
    std::string name;
};

struct Loader {
    // The platform's loader lock: recursive, since an attach may load other modules.
    std::recursive_mutex lock;
    // Per process id, in load order. Guarded by lock.
    std::map<DWORD, std::vector<std::unique_ptr<LoadedModule>>> processes;
    // By system module name, and the program's own record. Guarded by lock.
    std::map<std::string, std::unique_ptr<FixedModule>> system;
    FixedModule program{"program"};
};

Loader& loader() {
    static Loader* made = new Loader;
    return *made;
}

HMODULE HandleOf(const void* record) {
    return reinterpret_cast<HMODULE>(const_cast<void*>(record));
}

FixedModule* SystemRecord(const std::string& name) {
    auto& record = loader().system[name];
    if (!record) record = std::make_unique<FixedModule>(FixedModule{name});
    return record.get();
}

FixedModule* FixedOf(HMODULE module) {
    if (module == HandleOf(&loader().program)) return &loader().program;
    for (auto& [name, record] : loader().system)
        if (HandleOf(record.get()) == module) return record.get();
    return nullptr;
}

std::vector<std::unique_ptr<LoadedModule>>& ProcessList() {
    return loader().processes[Process::Current().id()];
}

LoadedModule* FindLoaded(std::vector<std::unique_ptr<LoadedModule>>& list, HMODULE module) {
    for (auto& record : list)
        if (HandleOf(record.get()) == module) return record.get();
    return nullptr;
}

void FreeImports(const std::vector<HMODULE>& imports) {
    for (auto it = imports.rbegin(); it != imports.rend(); ++it)
        FreeLibrary(*it);
}

// Detaches and unloads a module whose last reference is gone.
void Unload(std::vector<std::unique_ptr<LoadedModule>>& list, LoadedModule* record) {
    if (record->entry != nullptr) record->entry(HandleOf(record), DLL_PROCESS_DETACH, nullptr);
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& held) { return held.get() == record; });
    std::unique_ptr<LoadedModule> owned = std::move(*found);
    list.erase(found);
    dlclose(owned->library);
    FreeImports(owned->imports);
}

HMODULE LoadNew(const std::string& key, const ModuleEntry& entry) {
    const std::string path = FindModuleFile(entry);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::vector<HMODULE> imports;
    for (const std::string& name : entry.imports) {
        HMODULE imported = LoadLibraryA(name.c_str());
        if (imported == nullptr) {
            const DWORD error = GetLastError();
            FreeImports(imports);
            SetLastError(error);
            return nullptr;
        }
        imports.push_back(imported);
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        qvx::Log(qvx::LogLevel::Warning, "win32", entry.windows_name + ": " + dlerror());
        FreeImports(imports);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto made = std::make_unique<LoadedModule>();
    made->key = key;
    made->library = library;
    made->entry = reinterpret_cast<ModuleEntryPoint>(FindOwnSymbol(library, kModuleEntryName));
    made->imports = std::move(imports);
    LoadedModule* record = made.get();
    // Listed before its attach runs, so that the attach finds its own module by name.
    ProcessList().push_back(std::move(made));
    if (record->entry != nullptr && !record->entry(HandleOf(record), DLL_PROCESS_ATTACH, nullptr)) {
        // The platform tells a module whose attach failed that it is detached again.
        Unload(ProcessList(), record);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return HandleOf(record);
}

}  // namespace

HMODULE LoadLibraryA(const char* file_name) {
    if (file_name == nullptr || *file_name == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(loader().lock);
    if (const auto system = SystemModuleName(file_name)) return HandleOf(SystemRecord(*system));
    const std::string key = ModuleKey(file_name);
    for (auto& record : ProcessList()) {
        if (record->key == key) {
            ++record->references;
            return HandleOf(record.get());
        }
    }
    const auto entry = FindModuleEntry(file_name);
    if (!entry) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return LoadNew(key, *entry);
}

HMODULE GetModuleHandleA(const char* module_name) {
    std::lock_guard lock(loader().lock);
    if (module_name == nullptr) return HandleOf(&loader().program);
    if (const auto system = SystemModuleName(module_name)) return HandleOf(SystemRecord(*system));
    const std::string key = ModuleKey(module_name);
    for (auto& record : ProcessList())
        if (record->key == key) return HandleOf(record.get());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
    // A "name" below 0x10000 is an ordinal.
    if (reinterpret_cast<std::uintptr_t>(proc_name) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(loader().lock);
    void* found = nullptr;
    if (FixedModule* fixed = FixedOf(module)) {
        if (fixed == &loader().program) {
            static void* const program = dlopen(nullptr, RTLD_NOW);
            found = FindOwnSymbol(program, proc_name);
        } else {
            found = reinterpret_cast<void*>(
                FindSystemProc(fixed->name, proc_name, Process::Current().flavour()));
        }
    } else if (LoadedModule* record = FindLoaded(ProcessList(), module)) {
        found = FindOwnSymbol(record->library, proc_name);
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (found == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(found);
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard lock(loader().lock);
    if (FixedOf(module) != nullptr) return TRUE;
    auto& list = ProcessList();
    LoadedModule* record = FindLoaded(list, module);
    if (record == nullptr) return Fail(ERROR_MOD_NOT_FOUND);
    if (--record->references == 0) Unload(list, record);
    return TRUE;
}

void FreeProcessModules(Process& process) {
    // Bound to the ending process, so that the detach calls free what they hold in it.
    ProcessScope scope(process);
    std::lock_guard lock(loader().lock);
    auto& list = ProcessList();
    // Imports go with the module that holds them, so only modules still listed are unloaded.
    while (!list.empty()) {
        LoadedModule* record = list.back().get();
        record->references = 0;
        Unload(list, record);
    }
    loader().processes.erase(process.id());
}

}  // namespace win
