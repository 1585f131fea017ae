// SIDs, access lists and descriptors built with the security calls, applied to keys, and the
// process token's take-ownership privilege.
#include "platform/win32/security_api.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/registry/access_token.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

constexpr char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters";

// The machine configuration's descriptor as the utilities build it: full control for
// Administrators and the system account; for Everyone query and set values, create and
// enumerate sub-keys, notification and reading the descriptor; all inherited by sub-keys.
constexpr ACCESS_MASK kEveryoneConfig = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                        KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | READ_CONTROL;

class ConfigurationDescriptor {
  public:
    ConfigurationDescriptor() {
        EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins_));
        EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 1, SECURITY_LOCAL_SYSTEM_RID,
                                             0, 0, 0, 0, 0, 0, 0, &system_));
        EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID,
                                             0, 0, 0, 0, 0, 0, 0, &everyone_));
        const DWORD ace = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
        const DWORD size = sizeof(ACL) + 3 * ace + GetLengthSid(admins_) + GetLengthSid(system_) +
                           GetLengthSid(everyone_);
        acl_.resize(size);
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        EXPECT_TRUE(InitializeAcl(acl, size, ACL_REVISION));
        EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS,
                                          admins_));
        EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS,
                                          system_));
        EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, kEveryoneConfig,
                                          everyone_));
        EXPECT_TRUE(InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE));
        attributes_ = {sizeof(SECURITY_ATTRIBUTES), &sd_, FALSE};
    }
    ~ConfigurationDescriptor() {
        FreeSid(admins_);
        FreeSid(system_);
        FreeSid(everyone_);
    }

    SECURITY_DESCRIPTOR* descriptor() { return &sd_; }
    const SECURITY_ATTRIBUTES* attributes() const { return &attributes_; }
    const std::vector<BYTE>& acl_bytes() const { return acl_; }
    PSID admins() const { return admins_; }

  private:
    PSID admins_ = nullptr;
    PSID system_ = nullptr;
    PSID everyone_ = nullptr;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// The access list as it is laid out: header, then per entry type, flags, size, mask and SID.
const std::vector<BYTE> kConfigAclBytes = {
    0x02, 0x00, 0x48, 0x00, 0x03, 0x00, 0x00, 0x00,  // revision 2, 72 bytes, 3 entries
    0x00, 0x02, 0x18, 0x00, 0x3F, 0x00, 0x0F, 0x00,  // allow, container-inherit, 24, KEY_ALL_ACCESS
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,  // S-1-5-
    0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,  // 32-544
    0x00, 0x02, 0x14, 0x00, 0x3F, 0x00, 0x0F, 0x00,  // allow, container-inherit, 20, all
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,  // S-1-5-
    0x12, 0x00, 0x00, 0x00,                          // 18
    0x00, 0x02, 0x14, 0x00, 0x1F, 0x00, 0x02, 0x00,  // allow, container-inherit, 20, 0x2001F
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  // S-1-1-
    0x00, 0x00, 0x00, 0x00,                          // 0
};

class SecurityApiTest : public ::testing::Test {
  protected:
    // A key's owner and access list in the self-relative form.
    static std::vector<BYTE> KeySecurity(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL, &key), ERROR_SUCCESS);
        std::vector<BYTE> buffer(512);
        auto size = static_cast<DWORD>(buffer.size());
        EXPECT_EQ(RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    buffer.data(), &size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        buffer.resize(size);
        return buffer;
    }

    testing::TestMachine machine_;
    std::unique_ptr<Process> system_ = machine_.SystemProcess();
    std::unique_ptr<Process> user_ = machine_.UserProcess(1000);
    std::unique_ptr<Process> admin_ =
        machine_.MakeProcess(qvx::reg::TokenForUnixUser(1002, /*administrator=*/true), "admin");
};

TEST_F(SecurityApiTest, SidsAndAccessListsHaveThePlatformsLayout) {
    ConfigurationDescriptor config;
    EXPECT_EQ(GetLengthSid(config.admins()), 16u);
    EXPECT_EQ(config.acl_bytes(), kConfigAclBytes);

    PSID again = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, 32, 544, 0, 0, 0, 0, 0, 0, &again));
    EXPECT_TRUE(EqualSid(again, config.admins()));
    EXPECT_EQ(FreeSid(again), nullptr);
    EXPECT_FALSE(
        AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 9, 0, 0, 0, 0, 0, 0, 0, 0, &again));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A list sized for one entry takes no second one, and stays as it was.
    std::vector<BYTE> small(sizeof(ACL) + 8 + 16);
    auto* acl = reinterpret_cast<PACL>(small.data());
    ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(small.size()), ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, config.admins()));
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, config.admins()));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    EXPECT_EQ(acl->AceCount, 1);
}

// Keys that the utilities create in the machine configuration carry its descriptor, read back
// in the self-relative form: header, owner, access list.
TEST_F(SecurityApiTest, KeysCreatedWithADescriptorCarryIt) {
    ProcessScope scope(*system_);
    ConfigurationDescriptor config;
    HKEY key = nullptr;
    DWORD disposition = 0;
    const std::vector<BYTE> system_key = KeySecurity("SYSTEM");
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, nullptr, 0, KEY_ALL_ACCESS,
                             config.attributes(), &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);

    // The owner is the creator's default (Administrators, for the system account); every key on
    // the path was made and secured.
    const DWORD expected_size = 20 + 16 + 72;
    EXPECT_EQ(KeySecurity("SYSTEM"), system_key);  // it was there: left as it was
    for (const char* path : {"SYSTEM\\CurrentControlSet", kParameters}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL | KEY_QUERY_VALUE, &key),
                  ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &size, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(size, expected_size);
        size = expected_size - 1;
        std::vector<BYTE> buffer(expected_size + 8, 0xCC);
        const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        EXPECT_EQ(RegGetKeySecurity(key, what, buffer.data(), &size), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(size, expected_size);
        EXPECT_EQ(buffer[0], 0xCC);
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegGetKeySecurity(key, what, buffer.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(size, expected_size);
        const std::vector<BYTE> header(buffer.begin(), buffer.begin() + 20);
        EXPECT_EQ(header,
                  (std::vector<BYTE>{0x01, 0x00, 0x04, 0x80,  // revision, present, relative
                                     20,   0,    0,    0,    0,  0, 0, 0,  // owner at 20, no group
                                     0,    0,    0,    0,    36, 0, 0, 0}));  // no SACL, DACL at 36
        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL present = FALSE, defaulted = TRUE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(buffer.data(), &owner, &defaulted));
        EXPECT_TRUE(EqualSid(owner, config.admins()));
        ASSERT_TRUE(GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted));
        EXPECT_TRUE(present);
        const auto* acl_bytes = reinterpret_cast<const BYTE*>(dacl);
        EXPECT_EQ(std::vector<BYTE>(acl_bytes, acl_bytes + 72), kConfigAclBytes);
        RegCloseKey(key);
    }
}

// A refused part of the change leaves none of its keys: the owner named is not one the plain
// user may give.
TEST_F(SecurityApiTest, RefusedDescriptorCreatesNoKey) {
    ProcessScope scope(*user_);
    ConfigurationDescriptor config;
    ASSERT_TRUE(SetSecurityDescriptorOwner(config.descriptor(), config.admins(), FALSE));
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Control Panel\\QvxTch\\0000", 0, nullptr, 0,
                             KEY_ALL_ACCESS, config.attributes(), &key, nullptr),
              ERROR_INVALID_OWNER);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(user_->registry().OpenKeyCount(), 0u);
}

// With the configuration descriptor on the driver's parameters, every user may set values and
// add keys there but may delete nothing and change no permission.
TEST_F(SecurityApiTest, EveryoneSetsButCannotDeleteUnderTheConfigurationDescriptor) {
    {
        ProcessScope scope(*system_);
        ConfigurationDescriptor config;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, config.descriptor()),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ProcessScope scope(*user_);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, KEY_READ | KEY_WRITE, &key),
              ERROR_SUCCESS);
    const DWORD number = 2;
    EXPECT_EQ(RegSetValueEx(key, "TSNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof(number)),
              ERROR_SUCCESS);
    HKEY instance = nullptr;
    EXPECT_EQ(RegCreateKeyEx(key, "0000\\1024x768x16x75", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                             &instance, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(instance);
    EXPECT_EQ(RegDeleteValue(key, "TSNumber"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(key, "0000\\1024x768x16x75"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kParameters), ERROR_ACCESS_DENIED);
    ConfigurationDescriptor config;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, WRITE_DAC, &instance),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, config.descriptor()),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

// The key to secure: owned by the system account, with nothing for Administrators, so that
// only taking ownership opens it to them.
void MakeClosedKey() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    PSID system = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0,
                                         0, 0, 0, 0, 0, &system));
    BYTE acl_buffer[sizeof(ACL)];
    auto* empty = reinterpret_cast<PACL>(acl_buffer);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeAcl(empty, sizeof(acl_buffer), ACL_REVISION));
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, system, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, empty, FALSE));
    EXPECT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sd),
              ERROR_SUCCESS);
    FreeSid(system);
    RegCloseKey(key);
}

struct TakeOwnershipCase {
    const char* name;
    bool administrator;
    DWORD adjust_error;  // last error after enabling the privilege
    LONG take_result;    // opening the key to change its owner
    LONG reopen_result;  // opening it to change its permissions at the end
};

// The sequence that secures a key the caller may not change: enable the take-ownership
// privilege, make Administrators the owner, disable all privileges, open for WRITE_DAC.
TEST_F(SecurityApiTest, TakingOwnershipNeedsAnAdministratorsPrivilege) {
    {
        ProcessScope scope(*system_);
        MakeClosedKey();
    }
    const TakeOwnershipCase cases[] = {
        {"administrator", true, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
        {"plain user", false, ERROR_NOT_ALL_ASSIGNED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    };
    for (const TakeOwnershipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessScope scope(c.administrator ? *admin_ : *user_);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, WRITE_DAC, &key),
                  ERROR_ACCESS_DENIED);

        HANDLE token = nullptr;
        ASSERT_TRUE(
            OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        TOKEN_PRIVILEGES enable{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
        ASSERT_TRUE(
            LookupPrivilegeValue(nullptr, SE_TAKE_OWNERSHIP_NAME, &enable.Privileges[0].Luid));
        EXPECT_EQ(enable.Privileges[0].Luid.LowPart, 9u);
        SetLastError(ERROR_INVALID_FUNCTION);
        EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), c.adjust_error);

        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, WRITE_OWNER, &key),
                  c.take_result);
        if (key != nullptr) {
            SECURITY_DESCRIPTOR sd;
            PSID admins = nullptr;
            ASSERT_TRUE(
                AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
            ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
            ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, admins, FALSE));
            EXPECT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
            FreeSid(admins);
            RegCloseKey(key);
            key = nullptr;
        }
        EXPECT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(CloseHandle(token), TRUE);
        // With the privilege gone, ownership is the way in.
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, WRITE_OWNER, &key),
                  ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParameters, 0, WRITE_DAC, &key),
                  c.reopen_result);
        if (key != nullptr) RegCloseKey(key);
    }
}

struct TokenCase {
    const char* name;
    Flavour flavour;
    HANDLE process;
    ACCESS_MASK access;
    DWORD open_error;    // ERROR_SUCCESS: the token opens
    DWORD adjust_error;  // the last error of enabling the privilege through it
};

TEST(TokenTest, OpeningAndAdjustingTheProcessToken) {
    const TokenCase cases[] = {
        {"query only", Flavour::kWin2000, GetCurrentProcess(), TOKEN_QUERY, ERROR_SUCCESS,
         ERROR_ACCESS_DENIED},
        {"another process", Flavour::kWin2000, reinterpret_cast<HANDLE>(std::uintptr_t{4}),
         TOKEN_ADJUST_PRIVILEGES, ERROR_INVALID_HANDLE, 0},
        {"Windows 98 has no tokens", Flavour::kWin98, GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES,
         ERROR_CALL_NOT_IMPLEMENTED, 0},
        {"the system account holds it", Flavour::kNt4, GetCurrentProcess(),
         TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, ERROR_SUCCESS, ERROR_SUCCESS},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestMachine machine(testing::TestMachine::Storage::kMemory, c.flavour);
        auto process = machine.SystemProcess();
        ProcessScope scope(*process);
        HANDLE token = nullptr;
        EXPECT_EQ(OpenProcessToken(c.process, c.access, &token), c.open_error == ERROR_SUCCESS);
        if (c.open_error != ERROR_SUCCESS) {
            EXPECT_EQ(GetLastError(), c.open_error);
            EXPECT_EQ(process->HandleCount(), 0u);
            continue;
        }
        TOKEN_PRIVILEGES enable{1, {{{9, 0}, SE_PRIVILEGE_ENABLED}}};
        TOKEN_PRIVILEGES previous{};
        DWORD length = 0;
        SetLastError(ERROR_INVALID_FUNCTION);
        AdjustTokenPrivileges(token, FALSE, &enable, sizeof(previous), &previous, &length);
        EXPECT_EQ(GetLastError(), c.adjust_error);
        const bool enabled = c.adjust_error == ERROR_SUCCESS;
        EXPECT_EQ(process->registry().Token().PrivilegeEnabled("SeTakeOwnershipPrivilege"),
                  enabled);
        if (enabled) {
            // The previous state names the one privilege changed, as it was: disabled.
            EXPECT_EQ(length, 16u);
            EXPECT_EQ(previous.PrivilegeCount, 1u);
            EXPECT_EQ(previous.Privileges[0].Luid.LowPart, 9u);
            EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
        }
        CloseHandle(token);
    }
}

TEST(TokenTest, PrivilegeNamesAreThePlatforms) {
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValue(nullptr, "setakeownershipprivilege", &luid));
    EXPECT_EQ(luid.LowPart, 9u);
    EXPECT_TRUE(LookupPrivilegeValue("", "SeShutdownPrivilege", &luid));
    EXPECT_EQ(luid.LowPart, 19u);
    EXPECT_FALSE(LookupPrivilegeValue(nullptr, "SeFlyingPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

}  // namespace
}  // namespace win
