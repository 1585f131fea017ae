// A module for the module calls' tests, built three ways from this file: one that attaches and
// carries version data, one whose attach refuses and that carries none, and one that links the
// first by import. Each tells the test program of its attach and detach calls.
#include "platform/win32/file_version.h"
#include "platform/win32/module.h"

// Defined by the test program (exported from it); absent elsewhere.
extern "C" __attribute__((weak)) void QvxTestModuleEvent(const char* module, DWORD reason);

#ifdef QVX_TEST_MODULE_VERSIONED
QVX_MODULE_VERSION({{5, 50, 3, 17}, {5, 5, 0, 2}, win::VS_FF_PRERELEASE, win::VFT_DLL});
#endif

QVX_EXPORT BOOL QvxDllMain(HMODULE, DWORD reason, void*) {
    if (QvxTestModuleEvent != nullptr) QvxTestModuleEvent(QVX_TEST_MODULE_NAME, reason);
#ifdef QVX_TEST_MODULE_FAILS
    return reason == win::DLL_PROCESS_ATTACH ? FALSE : TRUE;
#else
    return TRUE;
#endif
}

// An export: the sum of its arguments plus a number that tells the modules apart.
QVX_EXPORT int QvxTestAdd(int a, int b) {
    return a + b + QVX_TEST_MODULE_NUMBER;
}
