// The system's version per flavour, and the file version information of modules.
#include "platform/win32/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/file_version.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/tests/test_modules.h"

namespace win {
namespace {

using testing::ModuleEvents;
using testing::TestModules;

TEST(VersionTest, EachFlavourAnswersWithItsVersion) {
    struct Case {
        Flavour flavour;
        DWORD major, minor, build_field, platform;
        const char* csd;
        DWORD packed;
    };
    const Case cases[] = {
        // 9x: major and minor again in the build field's high word; GetVersion's high bit set
        // and the build (950 = 0x3B6, 1998 = 0x7CE) in the rest of its high word.
        {Flavour::kWin95, 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, "", 0x83B60004},
        {Flavour::kWin98, 4, 10, 0x040A07CE, VER_PLATFORM_WIN32_WINDOWS, "", 0x87CE0A04},
        // NT: the build alone (1381 = 0x565, 2195 = 0x893), in GetVersion's high word.
        {Flavour::kNt4, 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", 0x05650004},
        {Flavour::kWin2000, 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4", 0x08930005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FlavourName(c.flavour));
        testing::TestMachine machine(testing::TestMachine::Storage::kMemory, c.flavour);
        auto process = machine.UserProcess();
        ProcessScope scope(*process);
        OSVERSIONINFOA info;
        std::memset(&info, 0xCC, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_EQ(GetVersionExA(&info), TRUE);
        EXPECT_EQ(info.dwOSVersionInfoSize, 148u);
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(info.dwBuildNumber, c.build_field);
        EXPECT_EQ(info.dwPlatformId, c.platform);
        EXPECT_STREQ(info.szCSDVersion, c.csd);
        EXPECT_EQ(info.szCSDVersion[127], '\0');
        EXPECT_EQ(GetVersion(), c.packed);
    }
}

TEST(VersionTest, RecordOfAnotherSizeIsRefused) {
    testing::TestMachine machine;
    auto process = machine.UserProcess();
    ProcessScope scope(*process);
    // 156 is the size of the extended record, which is not offered.
    for (const DWORD size : {0u, 147u, 149u, 156u}) {
        SCOPED_TRACE(size);
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = size;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetVersionExA(&info), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(info.dwMajorVersion, 0u);
    }
}

TEST(FileVersionTest, ModuleVersionDataReadsAsTheFixedRecord) {
    TestModules modules;
    const char* const name = "C:\\Program Files\\Touch\\QVXTESTMOD.DLL";
    DWORD handle = 7;
    ASSERT_EQ(GetFileVersionInfoSizeA(name, &handle), 92u);
    EXPECT_EQ(handle, 0u);
    unsigned char block[92];
    ASSERT_EQ(GetFileVersionInfoA(name, handle, sizeof block, block), TRUE);
    // Read as a file: the module is neither attached nor left loaded.
    EXPECT_EQ(ModuleEvents(), std::vector<std::string>{});
    EXPECT_EQ(GetModuleHandleA("QvxTestMod.dll"), nullptr);

    void* value = nullptr;
    UINT length = 0;
    ASSERT_EQ(VerQueryValueA(block, "\\", &value, &length), TRUE);
    EXPECT_EQ(value, block + 40);
    EXPECT_EQ(length, 52u);
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00050032u);  // 5.50
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030011u);  // .3.17
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050005u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000002u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, VS_FF_PRERELEASE);
    EXPECT_EQ(fixed->dwFileOS, 0x00000004u);
    EXPECT_EQ(fixed->dwFileType, VFT_DLL);

    // Only the fixed record is in the block.
    value = nullptr;
    EXPECT_EQ(VerQueryValueA(block, "\\StringFileInfo\\040904B0\\FileVersion", &value, &length),
              FALSE);
    EXPECT_EQ(value, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetFileVersionInfoA(name, 0, sizeof block - 1, block), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(FileVersionTest, FilesWithoutVersionDataFailAsThePlatformDoes) {
    TestModules modules;
    struct Case {
        const char* what;
        const char* name;
        DWORD error;
    };
    for (const Case& c : {
             Case{"a module without version data", "QvxBadInit.dll", ERROR_RESOURCE_DATA_NOT_FOUND},
             Case{"a module whose library is nowhere", "QvxMissing.dll", ERROR_FILE_NOT_FOUND},
             Case{"a name no module has", "C:\\WINNT\\NoSuchFile.dll", ERROR_FILE_NOT_FOUND},
         }) {
        SCOPED_TRACE(c.what);
        DWORD handle = 7;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileVersionInfoSizeA(c.name, &handle), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        unsigned char block[92] = {};
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileVersionInfoA(c.name, 0, sizeof block, block), FALSE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The failing module's attach never ran.
    EXPECT_EQ(ModuleEvents(), std::vector<std::string>{});
}

}  // namespace
}  // namespace win
