// Modules by their Windows names: LoadLibrary, GetModuleHandle, GetProcAddress and FreeLibrary
// over the suite's own shared libraries (found through the module table) and the layer's own
// system modules (user32.dll, kernel32.dll), with a reference count per process and the
// module's attach and detach calls.
#pragma once

#include "platform/win32/win_types.h"

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using HINSTANCE = HMODULE;
// What GetProcAddress gives; the caller casts it to the function's real type. It returns void
// rather than the platform's INT_PTR so that the cast to any function type compiles without a
// warning, as the callers' casts do on the platform.
using FARPROC = void (*)();

// A module's exported C functions are its exports by name.
#define QVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace win {

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// A module's optional entry, exported under this name: called with DLL_PROCESS_ATTACH when a
// process loads the module for the first time (FALSE refuses the load) and with
// DLL_PROCESS_DETACH when it frees its last reference. It runs with the module list locked, as
// the platform's entry runs under its loader lock: it may load and free other modules, but must
// not wait for another thread.
using ModuleEntryPoint = BOOL (*)(HMODULE module, DWORD reason, void* reserved);
inline constexpr char kModuleEntryName[] = "QvxDllMain";

// The name is compared without regard to case and to a path before it; a name without an
// extension gets ".dll". Modules a module links by import (module table) are loaded, and
// attached, before it. NULL with ERROR_MOD_NOT_FOUND for a name the table does not know or whose
// file is not found, ERROR_DLL_INIT_FAILED when the module's attach refuses.
HMODULE LoadLibraryA(const char* file_name);
inline HMODULE LoadLibrary(const char* file_name) {
    return LoadLibraryA(file_name);
}

// A module the calling process has loaded, or a system module; NULL names the program itself.
// Adds no reference. NULL with ERROR_MOD_NOT_FOUND otherwise.
HMODULE GetModuleHandleA(const char* module_name);
inline HMODULE GetModuleHandle(const char* module_name) {
    return GetModuleHandleA(module_name);
}

// An export by name: a C function of the module itself (not of a library it uses), or a
// function a layer registered for a system module that the process's flavour has. NULL with
// ERROR_PROC_NOT_FOUND (also for an ordinal: our modules export by name only), or
// ERROR_MOD_NOT_FOUND for a handle the process has not loaded.
FARPROC GetProcAddress(HMODULE module, const char* proc_name);

// Drops one reference of the calling process; the last one detaches and unloads the module,
// then frees the modules it imports. A system module or the program stays (TRUE).
BOOL FreeLibrary(HMODULE module);

class Process;

// The end of a process: detaches and unloads, newest first, every module it still holds.
void FreeProcessModules(Process& process);

}  // namespace win
