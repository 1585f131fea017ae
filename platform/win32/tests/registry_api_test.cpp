// The registry calls against one store shared by two plain users and the system account.
#include "platform/win32/registry_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services";
constexpr char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters";
constexpr char kUserKey[] = "Control Panel\\QvxTch\\0000";

// The services tree, made by the system account as set-up does; the processes of two users.
class RegistryApiTest : public ::testing::Test {
  protected:
    explicit RegistryApiTest(Flavour flavour = kDefaultFlavour)
        : machine_(testing::TestMachine::Storage::kMemory, flavour) {
        ProcessScope scope(*system_);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        SetDword(key, "TSNumber", 1);
        RegCloseKey(key);
    }

    static void SetDword(HKEY key, const char* name, DWORD value) {
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                sizeof(value)),
                  ERROR_SUCCESS);
    }

    // Writes a DWORD under HKEY_CURRENT_USER as the current process, creating the key.
    static void WriteUserDword(const char* path, const char* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        SetDword(key, name, value);
        RegCloseKey(key);
    }

    // The DWORD at root\path, or the error that kept it from being read.
    static LONG ReadDword(HKEY root, const char* path, const char* name, DWORD* value) {
        HKEY key = nullptr;
        if (const LONG error = RegOpenKeyEx(root, path, 0, KEY_QUERY_VALUE, &key)) return error;
        DWORD size = sizeof(*value);
        const LONG error =
            RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return error;
    }

    testing::TestMachine machine_;
    std::unique_ptr<Process> system_ = machine_.SystemProcess();
    std::unique_ptr<Process> user_ = machine_.UserProcess(1000);
    std::unique_ptr<Process> other_ = machine_.UserProcess(1001);
};

struct AccessCase {
    const char* name;
    const char* sub_key;
    REGSAM desired;
    LONG user_result;
};

TEST_F(RegistryApiTest, PlainUserReadsButCannotChangeTheServices) {
    const AccessCase cases[] = {
        {"read the services", kServices, KEY_READ, ERROR_SUCCESS},
        {"set values in the services", kServices, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {"create keys under the services", kServices, KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
        {"change the services' access list", kServices, WRITE_DAC, ERROR_ACCESS_DENIED},
        {"take the services' ownership", kServices, WRITE_OWNER, ERROR_ACCESS_DENIED},
        {"delete the driver's parameters", kParameters, DELETE, ERROR_ACCESS_DENIED},
        {"set the driver's parameters", kParameters, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (Process* process : {user_.get(), system_.get()}) {
            ProcessScope scope(*process);
            HKEY key = nullptr;
            const LONG expected = process == system_.get() ? ERROR_SUCCESS : c.user_result;
            EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.sub_key, 0, c.desired, &key), expected);
            EXPECT_EQ(key == nullptr, expected != ERROR_SUCCESS);
            if (key != nullptr) RegCloseKey(key);
        }
    }
    ProcessScope scope(*user_);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Mine", 0,
                             nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Mine", 0,
                           KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(user_->registry().OpenKeyCount(), 0u);
}

TEST_F(RegistryApiTest, CurrentUserIsEachCallersOwnKey) {
    {
        ProcessScope scope(*user_);
        WriteUserDword(kUserKey, "TouchMode", 3);
    }
    DWORD value = 0;
    {
        ProcessScope scope(*other_);
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey, "TouchMode", &value),
                  ERROR_FILE_NOT_FOUND);
        WriteUserDword(kUserKey, "TouchMode", 5);
        // Another user's key under HKEY_USERS is closed to this one.
        EXPECT_EQ(ReadDword(HKEY_USERS,
                            "S-1-5-21-1404262561-2857911873-903825507-1000\\Control "
                            "Panel\\QvxTch\\0000",
                            "TouchMode", &value),
                  ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey, "TouchMode", &value), ERROR_SUCCESS);
        EXPECT_EQ(value, 5u);
    }
    ProcessScope scope(*user_);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey, "TouchMode", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(ReadDword(HKEY_USERS,
                        "S-1-5-21-1404262561-2857911873-903825507-1000\\Control "
                        "Panel\\QvxTch\\0000",
                        "TouchMode", &value),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 3u);
}

struct QueryCase {
    const char* name;
    const char* value;
    DWORD buffer_size;
    bool with_data;
    LONG result;
    DWORD type;
    DWORD size;
    std::vector<BYTE> data;  // the buffer's first bytes afterwards (0xCC where left untouched)
};

TEST_F(RegistryApiTest, QueryValueTakesTheCallersSizeAsTheLimit) {
    ProcessScope scope(*system_);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM1"), 5),
              ERROR_SUCCESS);
    const BYTE blob[] = {0x01, 0x00, 0xFF};
    ASSERT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, 0x1234, blob, 1), ERROR_SUCCESS);

    const QueryCase cases[] = {
        {"text that fits exactly",
         "PortName",
         5,
         true,
         ERROR_SUCCESS,
         REG_SZ,
         5,
         {'C', 'O', 'M', '1', 0, 0xCC}},
        {"text one byte short",
         "PortName",
         4,
         true,
         ERROR_MORE_DATA,
         REG_SZ,
         5,
         {0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {"size only", "PortName", 0, false, ERROR_SUCCESS, REG_SZ, 5, {0xCC}},
        {"a number in a larger buffer",
         "TSNumber",
         8,
         true,
         ERROR_SUCCESS,
         REG_DWORD,
         4,
         {1, 0, 0, 0, 0xCC}},
        {"binary data", "Blob", 3, true, ERROR_SUCCESS, REG_BINARY, 3, {0x01, 0x00, 0xFF, 0xCC}},
        {"the default value of any type", nullptr, 4, true, ERROR_SUCCESS, 0x1234, 1, {0x01, 0xCC}},
        {"a missing value", "Nothing", 8, true, ERROR_FILE_NOT_FOUND, 0xEEEE, 8, {0xCC}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> buffer(16, 0xCC);
        DWORD type = 0xEEEE;
        DWORD size = c.buffer_size;
        EXPECT_EQ(RegQueryValueEx(key, c.value, nullptr, &type,
                                  c.with_data ? buffer.data() : nullptr, &size),
                  c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + c.data.size()), c.data);
    }
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, EnumerationCountsNamesInCharactersToTheEnd) {
    ProcessScope scope(*user_);
    for (const char* name : {"Control Panel\\QvxTch\\0001", "Control Panel\\QvxTch\\USB0000abcd",
                             "Control Panel\\QvxTch\\0000"}) {
        WriteUserDword(name, "TouchMode", 1);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel\\QvxTch", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char name[32];
    DWORD chars = 5;  // "0000" and its terminator
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "0000");
    EXPECT_EQ(chars, 4u);
    EXPECT_EQ(RegEnumKey(key, 1, name, 5), ERROR_SUCCESS);
    EXPECT_STREQ(name, "0001");
    chars = 11;  // "USB0000abcd" without room for its terminator
    EXPECT_EQ(RegEnumKeyEx(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(chars, 11u);
    chars = 12;
    EXPECT_EQ(RegEnumKeyEx(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "USB0000abcd");
    EXPECT_EQ(chars, 11u);
    chars = sizeof(name);
    EXPECT_EQ(RegEnumKeyEx(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    DWORD sub_keys = 0, max_sub_key_len = 0, values = 0;
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &sub_keys, &max_sub_key_len, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 3u);
    EXPECT_EQ(max_sub_key_len, 11u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[2] = {0xCC, 0xCC};
    DWORD type = 0, size = sizeof(data);
    chars = 10;  // "TouchMode" and its terminator
    EXPECT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_STREQ(name, "TouchMode");
    EXPECT_EQ(chars, 9u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    chars = 9;
    EXPECT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    chars = sizeof(name);
    EXPECT_EQ(RegEnumValue(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, NamesAreAnsiAndTextDataIsKeptAsWritten) {
    ProcessScope scope(*user_);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Caf\xE9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(RegSetValueEx(key, "\xC4", 0, REG_SZ, reinterpret_cast<const BYTE*>("\xE9"), 2),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // The store holds the names in UTF-8 and the text as its ANSI bytes.
    qvx::reg::RegValue value;
    EXPECT_EQ(user_->registry().OpenKey(HKEY_CURRENT_USER, "Caf\xC3\xA9", KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(user_->registry().QueryValue(key, "\xC3\x84", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, (qvx::reg::RegValue{REG_SZ, {0xE9, 0x00}}));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    char name[8];
    DWORD chars = sizeof(name);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(key, HKEY_CURRENT_USER);
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Caf\xE9");
    RegCloseKey(key);
}

struct BadKeyCase {
    const char* name;
    std::function<LONG()> call;
};

TEST_F(RegistryApiTest, MissingSubKeyNamesAreBadKeys) {
    ProcessScope scope(*user_);
    WriteUserDword(kUserKey, "TouchMode", 1);
    HKEY key = nullptr;
    const BadKeyCase cases[] = {
        {"delete with an empty name", [] { return RegDeleteKey(HKEY_CURRENT_USER, ""); }},
        {"delete with no name", [] { return RegDeleteKey(HKEY_CURRENT_USER, nullptr); }},
        {"create with no name",
         [&] {
             return RegCreateKeyEx(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_READ, nullptr,
                                   &key, nullptr);
         }},
    };
    for (const BadKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), ERROR_BADKEY);
        DWORD value = 0;
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey, "TouchMode", &value), ERROR_SUCCESS);
    }
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(user_->registry().OpenKeyCount(), 0u);
}

class DeleteKeyTest : public RegistryApiTest, public ::testing::WithParamInterface<Flavour> {
  protected:
    DeleteKeyTest() : RegistryApiTest(GetParam()) {}
};

// NT refuses a key with sub-keys; Windows 95 and 98 delete it with everything below it.
TEST_P(DeleteKeyTest, KeyWithSubKeys) {
    ProcessScope scope(*user_);
    WriteUserDword(kUserKey, "TouchMode", 1);
    const bool nt = IsNtFlavour(GetParam());
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch"),
              nt ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
    DWORD value = 0;
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey, "TouchMode", &value),
              nt ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, kUserKey), nt ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch"),
              nt ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Flavours, DeleteKeyTest,
                         ::testing::Values(Flavour::kWin2000, Flavour::kWin98),
                         [](const auto& flavour) { return std::string(FlavourName(flavour.param)); });

}  // namespace
}  // namespace win
