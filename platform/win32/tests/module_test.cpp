// Modules by their Windows names: loading, reference counts, attach and detach, exports, the
// system modules and the flavours that have the monitor functions.
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/last_error.h"
#include "platform/win32/module_table.h"
#include "platform/win32/tests/test_modules.h"

// The test modules report their entry calls here (the test program exports it).
extern "C" __attribute__((visibility("default"))) void QvxTestModuleEvent(const char* module,
                                                                          DWORD reason) {
    win::testing::ModuleEvents().push_back(std::string(module) + ":" + std::to_string(reason));
}

namespace win::testing {

std::vector<std::string>& ModuleEvents() {
    static std::vector<std::string> events;
    return events;
}

TestModules::TestModules(Flavour flavour)
    : machine_(TestMachine::Storage::kMemory, flavour),
      process_(machine_.UserProcess()),
      scope_(*process_) {
    ModuleEvents().clear();
    RegisterModule({"QvxTestMod.dll", "libqvx_test_module.so", {}});
    RegisterModule({"QvxBadInit.dll", "libqvx_test_failing_module.so", {}});
    RegisterModule({"QvxTestUser.dll", "libqvx_test_importing_module.so", {"QvxTestMod.dll"}});
    RegisterModule({"QvxMissing.dll", "libqvx_no_such_module.so", {}});
}

TestModules::~TestModules() {
    process_.reset();
    for (const char* name :
         {"QvxTestMod.dll", "QvxBadInit.dll", "QvxTestUser.dll", "QvxMissing.dll"})
        UnregisterModule(name);
}

}  // namespace win::testing

namespace win {
namespace {

using testing::ModuleEvents;
using testing::TestModules;
using Events = std::vector<std::string>;
using AddFunction = int (*)(int, int);

int CallAdd(HMODULE module, int a, int b) {
    const FARPROC proc = GetProcAddress(module, "QvxTestAdd");
    return proc == nullptr ? -1 : reinterpret_cast<AddFunction>(proc)(a, b);
}

TEST(ModuleTest, LoadsByWindowsNameInAnyCaseAndBehindAPath) {
    TestModules modules;
    for (const char* name : {"QvxTestMod.dll", "QVXTESTMOD.DLL", "qvxtestmod",
                             "C:\\WINNT\\System32\\QvxTestMod.dll", "..\\lib/qvxTESTmod.Dll"}) {
        SCOPED_TRACE(name);
        ModuleEvents().clear();
        const HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(GetModuleHandleA("qvxtestmod.dll"), module);
        EXPECT_EQ(CallAdd(module, 2, 3), 105);
        EXPECT_EQ(FreeLibrary(module), TRUE);
        EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_module:1", "qvx_test_module:0"}));
    }
}

TEST(ModuleTest, AttachesOnTheFirstLoadAndDetachesAtTheLastFree) {
    TestModules modules;
    const HMODULE first = LoadLibraryA("QvxTestMod.dll");
    const HMODULE second = LoadLibraryA("qvxtestmod.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_module:1"}));

    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_EQ(GetModuleHandleA("QvxTestMod.dll"), first);
    EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_module:1"}));

    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_module:1", "qvx_test_module:0"}));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleHandleA("QvxTestMod.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(first), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleTest, RefusedAttachFailsTheLoadAndLeavesNothingLoaded) {
    TestModules modules;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryA("QvxBadInit.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    // As the platform does, the module hears of its detach before it is unloaded.
    EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_failing_module:1", "qvx_test_failing_module:0"}));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleHandleA("QvxBadInit.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleTest, ImportsAttachBeforeTheModuleAndDetachAfterIt) {
    TestModules modules;
    const HMODULE user = LoadLibraryA("QvxTestUser.dll");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(CallAdd(user, 2, 3), 305);
    const HMODULE imported = GetModuleHandleA("QvxTestMod.dll");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(CallAdd(imported, 2, 3), 105);
    EXPECT_EQ(FreeLibrary(user), TRUE);
    EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_module:1", "qvx_test_importing_module:1",
                                      "qvx_test_importing_module:0", "qvx_test_module:0"}));
}

TEST(ModuleTest, ExportsAreTheModulesOwnFunctionsByName) {
    TestModules modules;
    const HMODULE module = LoadLibraryA("QvxTestMod.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "QvxTestAdd"), nullptr);
    EXPECT_NE(GetProcAddress(module, "QvxDllMain"), nullptr);
    struct Absent {
        const char* what;
        const char* name;
    };
    for (const Absent& absent : {
             Absent{"no such export", "QvxNoSuchExport"},
             Absent{"a function of a library the module uses", "malloc"},
             Absent{"an ordinal", reinterpret_cast<const char*>(1)},
         }) {
        SCOPED_TRACE(absent.what);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetProcAddress(module, absent.name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    EXPECT_EQ(FreeLibrary(module), TRUE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(module, "QvxTestAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleTest, UnknownOrMissingModulesAreNotFound) {
    TestModules modules;
    for (const char* name : {"QvxNoSuchModule.dll", "QvxMissing.dll", "QvxTestMod.exe", ""}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    EXPECT_EQ(ModuleEvents(), Events{});
    // A name the table already has, in any spelling, cannot be registered again.
    EXPECT_FALSE(RegisterModule({"C:\\WINNT\\QVXRESRC", "libother.so", {}}));
    EXPECT_FALSE(RegisterModule({"qvxtestmod.DLL", "libother.so", {}}));
}

// QVX_MODULE_PATH's folders come before the program's: the same library name found in one of
// them is the one loaded (here the importing module's build, which adds 300, under the file
// name of the plain module, which adds 100).
TEST(ModuleTest, TheModulePathComesBeforeTheProgramsFolder) {
    TestModules modules;
    qvx::reg::testing::TempDir folder;
    const std::filesystem::path program_folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::copy_file(program_folder / "libqvx_test_importing_module.so",
                               folder.Path() / "libqvx_test_module.so");
    ASSERT_TRUE(RegisterModule({"QvxOrder.dll", "libqvx_test_module.so", {}}));
    {
        qvx::reg::testing::ScopedEnvironment environment;
        const std::string path = "/nonexistent/qvx:" + folder.Path().string();
        environment.Set("QVX_MODULE_PATH", path.c_str());
        EXPECT_EQ(ModuleSearchPath(),
                  (std::vector<std::string>{"/nonexistent/qvx", folder.Path().string(),
                                            program_folder.string(),
                                            (program_folder.parent_path() / "lib/qvx").string()}));
        const HMODULE module = LoadLibraryA("QvxOrder.dll");
        EXPECT_EQ(CallAdd(module, 2, 3), 305);
        EXPECT_EQ(FreeLibrary(module), TRUE);
    }
    const HMODULE module = LoadLibraryA("QvxOrder.dll");
    EXPECT_EQ(CallAdd(module, 2, 3), 105);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    UnregisterModule("QvxOrder.dll");
}

TEST(ModuleTest, EachProcessHasItsOwnModulesAndAttach) {
    TestModules modules;
    auto other = modules.machine().UserProcess(1001);
    const HMODULE here = LoadLibraryA("QvxTestMod.dll");
    ASSERT_NE(here, nullptr);
    {
        ProcessScope scope(*other);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleHandleA("QvxTestMod.dll"), nullptr);
        EXPECT_EQ(GetProcAddress(here, "QvxTestAdd"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        const HMODULE there = LoadLibraryA("QvxTestMod.dll");
        ASSERT_NE(there, nullptr);
        EXPECT_EQ(FreeLibrary(there), TRUE);
    }
    EXPECT_EQ(GetModuleHandleA("QvxTestMod.dll"), here);
    EXPECT_EQ(ModuleEvents(),
              (Events{"qvx_test_module:1", "qvx_test_module:1", "qvx_test_module:0"}));
}

TEST(ModuleTest, TheEndOfAProcessDetachesWhatItHoldsNewestFirst) {
    TestModules modules;
    auto ending = modules.machine().UserProcess(1001);
    {
        ProcessScope scope(*ending);
        ASSERT_NE(LoadLibraryA("QvxTestMod.dll"), nullptr);
        ASSERT_NE(LoadLibraryA("QvxTestMod.dll"), nullptr);
        ASSERT_NE(LoadLibraryA("QvxTestUser.dll"), nullptr);
    }
    ASSERT_NE(LoadLibraryA("QvxTestMod.dll"), nullptr);
    ModuleEvents().clear();
    ending.reset();
    EXPECT_EQ(ModuleEvents(), (Events{"qvx_test_importing_module:0", "qvx_test_module:0"}));
    // The other process keeps its own.
    EXPECT_NE(GetModuleHandleA("QvxTestMod.dll"), nullptr);
}

TEST(ModuleTest, TheProgramIsAModuleWithItsOwnExports) {
    TestModules modules;
    const HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetProcAddress(program, "QvxTestModuleEvent"),
              reinterpret_cast<FARPROC>(&QvxTestModuleEvent));
    EXPECT_EQ(FreeLibrary(program), TRUE);
    EXPECT_EQ(GetModuleHandleA(nullptr), program);
}

void FakeSystemFunction() {}

TEST(ModuleTest, SystemModulesAreAlwaysThereAndNeverUnload) {
    TestModules modules;
    const HMODULE user32 = GetModuleHandleA("USER32.DLL");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(LoadLibraryA("C:\\WINNT\\system32\\user32.dll"), user32);
    EXPECT_EQ(FreeLibrary(user32), TRUE);
    EXPECT_EQ(FreeLibrary(user32), TRUE);
    EXPECT_EQ(GetModuleHandleA("user32"), user32);
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_NE(kernel32, user32);
    EXPECT_FALSE(RegisterModule({"User32.dll", "libuser32.so", {}}));

    RegisterSystemProc("user32.dll", "GetSystemMetrics", &FakeSystemFunction);
    EXPECT_EQ(GetProcAddress(user32, "GetSystemMetrics"), &FakeSystemFunction);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(kernel32, "GetSystemMetrics"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    UnregisterSystemProc("user32.dll", "GetSystemMetrics");
    EXPECT_EQ(GetProcAddress(user32, "GetSystemMetrics"), nullptr);
}

// The multiple-monitor functions came with Windows 98 and 2000: a program that looks them up on
// 95 or NT 4 finds nothing, even though the display layer has registered them.
TEST(ModuleTest, MonitorFunctionsExistOnlyOnWindows98And2000) {
    const char* const kMonitorFunctions[] = {"MonitorFromWindow", "MonitorFromRect",
                                             "MonitorFromPoint",  "EnumDisplayMonitors",
                                             "GetMonitorInfoA",   "EnumDisplayDevicesA"};
    struct Case {
        Flavour flavour;
        bool present;
    };
    for (const Case& c : {Case{Flavour::kWin95, false}, Case{Flavour::kWin98, true},
                          Case{Flavour::kNt4, false}, Case{Flavour::kWin2000, true}}) {
        SCOPED_TRACE(FlavourName(c.flavour));
        TestModules modules(c.flavour);
        const HMODULE user32 = LoadLibraryA("user32.dll");
        for (const char* name : kMonitorFunctions) {
            SCOPED_TRACE(name);
            RegisterSystemProc("user32.dll", name, &FakeSystemFunction);
            SetLastError(ERROR_SUCCESS);
            EXPECT_EQ(GetProcAddress(user32, name), c.present ? &FakeSystemFunction : nullptr);
            EXPECT_EQ(GetLastError(), c.present ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
            UnregisterSystemProc("user32.dll", name);
            EXPECT_EQ(GetProcAddress(user32, name), nullptr);
        }
    }
}

}  // namespace
}  // namespace win
