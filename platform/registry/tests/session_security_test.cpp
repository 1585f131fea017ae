// Key security through a session: access lists decide what a token may do, ownership can be
// taken with the privilege, new keys inherit, and the roots start with the machine's defaults.
#include <gtest/gtest.h>

#include "platform/registry/access_check.h"
#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::DumpStore;
using testing::DwordBytes;
using testing::SystemToken;
using testing::UserToken;

constexpr std::uint8_t kInherit = CONTAINER_INHERIT_ACE;
// What the system's installation gives Everyone on its machine keys: read and write values and
// sub-keys, but neither delete nor change permissions or owner.
constexpr ACCESS_MASK kConfigurationRights = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                             KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | READ_CONTROL;

// Fixture holding a store, a system session and a session for uid 1000 whose token is not in
// Administrators; the first test shows that it lacks that membership.
class SessionSecurityTest : public ::testing::Test {
  protected:
    // Creates HKLM\SOFTWARE\<path> as the system account and gives it `dacl`.
    void MakeKey(std::string_view path, std::vector<Ace> dacl) {
        // CreateKey also opens an existing key, so a second MakeKey on the same path replaces the
        // list. AHandleKeepsTheRightsItWasOpenedWith relies on this.
        HKEY key = nullptr;
        ASSERT_EQ(system_.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + std::string(path),
                                    KEY_ALL_ACCESS, &key, nullptr),
                  ERROR_SUCCESS);
        // The value is set while the handle still has full access, before the new list applies.
        ASSERT_EQ(system_.SetValue(key, "Value", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
        // DACL_SECURITY_INFORMATION selects the access list.
        ASSERT_EQ(system_.SetKeySecurity(key, DACL_SECURITY_INFORMATION,
                                         {Sid::Administrators(), std::move(dacl)}),
                  ERROR_SUCCESS);
        system_.CloseKey(key);
    }
    // Opens HKLM\SOFTWARE\<path> with the rights asked for.
    DWORD Open(Session& session, std::string_view path, REGSAM desired, HKEY* key) {
        return session.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + std::string(path), desired, key);
    }

    std::unique_ptr<Store> store_ = testing::MemoryStore();
    Session system_{*store_, SystemToken()};
    Session alice_{*store_, UserToken(1000)};
};

// Everyone may read and only Administrators may do more, so the uid 1000 session without
// Administrators gets read access and nothing else.
TEST_F(SessionSecurityTest, WithoutAdministratorsAKeyThatEveryoneMayOnlyReadCannotBeWritten) {
    MakeKey("ReadOnly",
            {{ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_READ, Sid::Everyone()},
             {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::Administrators()}});
    const std::string before = DumpStore(*store_);

    HKEY key = nullptr;
    EXPECT_EQ(Open(alice_, "ReadOnly", KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
    // KEY_WRITE includes KEY_SET_VALUE, so it is refused as well.
    EXPECT_EQ(Open(alice_, "ReadOnly", KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(Open(alice_, "ReadOnly", KEY_READ, &key), ERROR_SUCCESS);
    RegValue value;
    EXPECT_EQ(alice_.QueryValue(key, "Value", &value), ERROR_SUCCESS);
    // With a KEY_READ handle, setting or deleting values, creating children and setting security
    // are all refused. DeleteKey by path needs DELETE, which no entry grants this token.
    EXPECT_EQ(alice_.SetValue(key, "Value", REG_DWORD, DwordBytes(2)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(alice_.DeleteValue(key, "Value"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(alice_.CreateKey(key, "Child", KEY_READ, &child, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(alice_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ReadOnly"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(
        alice_.SetKeySecurity(key, DACL_SECURITY_INFORMATION, {Sid::Everyone(), std::nullopt}),
        ERROR_ACCESS_DENIED);
    // None of the refused calls changed the store.
    EXPECT_EQ(DumpStore(*store_), before);

    // A member of Administrators may.
    Session administrator(*store_, TokenForUnixUser(1000, true));
    ASSERT_EQ(Open(administrator, "ReadOnly", KEY_SET_VALUE, &key), ERROR_SUCCESS);
    EXPECT_EQ(administrator.SetValue(key, "Value", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);
}

TEST_F(SessionSecurityTest, ConfigurationRightsLetEveryoneWriteButNotDeleteOrRepermit) {
    MakeKey("Config", {{ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::Administrators()},
                       {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::LocalSystem()},
                       {ACCESS_ALLOWED_ACE_TYPE, kInherit, kConfigurationRights, Sid::Everyone()}});
    HKEY key = nullptr;
    // KEY_READ | KEY_WRITE lies wholly within kConfigurationRights, so the open succeeds.
    ASSERT_EQ(Open(alice_, "Config", KEY_READ | KEY_WRITE, &key), ERROR_SUCCESS);
    EXPECT_EQ(alice_.SetValue(key, "Value", REG_DWORD, DwordBytes(7)), ERROR_SUCCESS);
    HKEY child = nullptr;
    DWORD disposition = 0;
    // Both levels are new, so the disposition is REG_CREATED_NEW_KEY.
    ASSERT_EQ(alice_.CreateKey(key, "0000\\640x480x8x60", KEY_ALL_ACCESS, &child, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    // The new keys are Alice's and carry the inherited entries.
    SecurityDescriptor sd;
    ASSERT_EQ(
        alice_.GetKeySecurity(child, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sd),
        ERROR_SUCCESS);
    EXPECT_EQ(sd.owner, Sid::ForUnixUser(1000));
    ASSERT_TRUE(sd.dacl.has_value());
    ASSERT_EQ(sd.dacl->size(), 3u);
    // There is one entry per inheritable entry of the parent, in the parent's order, so index 2 is
    // Everyone's. It keeps kInherit so it passes further down, and gains INHERITED_ACE.
    EXPECT_EQ((*sd.dacl)[2], (Ace{ACCESS_ALLOWED_ACE_TYPE, kInherit | INHERITED_ACE,
                                  kConfigurationRights, Sid::Everyone()}));

    // WRITE_DAC and DELETE lie outside kConfigurationRights.
    EXPECT_EQ(Open(alice_, "Config", WRITE_DAC, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(alice_, "Config", DELETE, &key), ERROR_ACCESS_DENIED);
}

// What installing the configuration security does to a key that a user took and locked.
TEST_F(SessionSecurityTest, AdministratorTakesOwnershipWithThePrivilegeThenRewritesTheList) {
    MakeKey("Locked", {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::ForUnixUser(1000)}});
    HKEY key = nullptr;
    // Both rights come from the only entry, uid 1000's KEY_ALL_ACCESS.
    ASSERT_EQ(Open(alice_, "Locked", WRITE_OWNER | WRITE_DAC, &key), ERROR_SUCCESS);
    // Nobody may give a key away to somebody else; Alice may take it herself.
    EXPECT_EQ(alice_.SetKeySecurity(key, OWNER_SECURITY_INFORMATION, {Sid::Administrators(), {}}),
              ERROR_INVALID_OWNER);
    ASSERT_EQ(alice_.SetKeySecurity(key, OWNER_SECURITY_INFORMATION, {Sid::ForUnixUser(1000), {}}),
              ERROR_SUCCESS);
    // An empty list, unlike an absent one, grants nobody anything.
    ASSERT_EQ(alice_.SetKeySecurity(key, DACL_SECURITY_INFORMATION, {{}, std::vector<Ace>{}}),
              ERROR_SUCCESS);

    // Now neither the list nor the ownership lets the system account in.
    EXPECT_EQ(Open(system_, "Locked", WRITE_DAC, &key), ERROR_ACCESS_DENIED);
    // The system token is neither the owner nor listed, so both rights are refused.
    EXPECT_EQ(Open(system_, "Locked", WRITE_OWNER, &key), ERROR_ACCESS_DENIED);

    // With the take-ownership privilege it makes Administrators the owner, drops the privilege,
    // and as a member of the owner may then write the list.
    AccessToken token = system_.Token();
    ASSERT_TRUE(token.SetPrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME, true));
    system_.SetToken(token);
    // With the privilege enabled, WRITE_OWNER is granted although the list grants nothing.
    ASSERT_EQ(Open(system_, "Locked", WRITE_OWNER, &key), ERROR_SUCCESS);
    ASSERT_EQ(system_.SetKeySecurity(key, OWNER_SECURITY_INFORMATION, {Sid::Administrators(), {}}),
              ERROR_SUCCESS);
    // After privileges are disabled, WRITE_DAC comes only from the system token's membership in
    // the new owner, Administrators.
    token.DisableAllPrivileges();
    system_.SetToken(token);
    system_.CloseKey(key);
    // The handle opened with the privilege was closed first, so this open is checked without it.
    ASSERT_EQ(Open(system_, "Locked", WRITE_DAC, &key), ERROR_SUCCESS);
    const std::vector<Ace> configuration = {
        {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::Administrators()},
        {ACCESS_ALLOWED_ACE_TYPE, kInherit, GENERIC_READ | GENERIC_WRITE, Sid::Everyone()}};
    ASSERT_EQ(system_.SetKeySecurity(key, DACL_SECURITY_INFORMATION, {{}, configuration}),
              ERROR_SUCCESS);

    SecurityDescriptor sd;
    HKEY reader = nullptr;
    // READ_CONTROL is the right GetKeySecurity needs, as the next test shows.
    ASSERT_EQ(Open(system_, "Locked", READ_CONTROL, &reader), ERROR_SUCCESS);
    ASSERT_EQ(system_.GetKeySecurity(reader, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
    EXPECT_EQ(sd.owner, Sid::Administrators());
    ASSERT_TRUE(sd.dacl.has_value());
    // Generic rights are stored as the key rights they stand for.
    EXPECT_EQ((*sd.dacl)[1].mask, KEY_READ | KEY_WRITE);
}

// The rights of a handle are fixed when it is opened. Changing the list does not take
// KEY_SET_VALUE from an open handle, but a new open is checked against the new list.
TEST_F(SessionSecurityTest, AHandleKeepsTheRightsItWasOpenedWith) {
    MakeKey("Changing", {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::Everyone()}});
    HKEY key = nullptr;
    ASSERT_EQ(Open(alice_, "Changing", KEY_SET_VALUE, &key), ERROR_SUCCESS);
    MakeKey("Changing", {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, Sid::Everyone()}});
    EXPECT_EQ(alice_.SetValue(key, "Value", REG_DWORD, DwordBytes(9)), ERROR_SUCCESS);
    HKEY again = nullptr;
    EXPECT_EQ(Open(alice_, "Changing", KEY_SET_VALUE, &again), ERROR_ACCESS_DENIED);
}

// A KEY_QUERY_VALUE handle lacks READ_CONTROL. KEY_ALL_ACCESS includes it, so the owner can then
// be read, but the SACL is refused either way.
TEST_F(SessionSecurityTest, ReadingSecurityNeedsReadControl) {
    MakeKey("Plain", {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::Everyone()}});
    HKEY key = nullptr;
    ASSERT_EQ(Open(alice_, "Plain", KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    SecurityDescriptor sd;
    EXPECT_EQ(alice_.GetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd), ERROR_ACCESS_DENIED);
    // The security list is never kept, so no handle may read it.
    ASSERT_EQ(Open(alice_, "Plain", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(alice_.GetKeySecurity(key, SACL_SECURITY_INFORMATION, &sd), ERROR_ACCESS_DENIED);
    EXPECT_EQ(alice_.GetKeySecurity(key, OWNER_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
}

// Shows the default security of the HKLM root: users may read, and Administrators may create keys
// and set values.
TEST_F(SessionSecurityTest, TheMachineIsReadableByUsersAndWritableByAdministrators) {
    HKEY key = nullptr;
    EXPECT_EQ(alice_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(alice_.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mine", KEY_READ, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(alice_.SetValue(HKEY_LOCAL_MACHINE, "v", REG_DWORD, DwordBytes(1)),
              ERROR_ACCESS_DENIED);
    RegValue value;
    // Not-found rather than access denied shows the read is allowed and the value simply does not
    // exist.
    EXPECT_EQ(alice_.QueryValue(HKEY_LOCAL_MACHINE, "v", &value), ERROR_FILE_NOT_FOUND);

    Session administrator(*store_, TokenForUnixUser(1000, true));
    EXPECT_EQ(
        administrator.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mine", KEY_READ, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(administrator.SetValue(HKEY_LOCAL_MACHINE, "v", REG_DWORD, DwordBytes(1)),
              ERROR_SUCCESS);

    SecurityDescriptor sd;
    ASSERT_EQ(system_.GetKeySecurity(HKEY_LOCAL_MACHINE, DACL_SECURITY_INFORMATION, &sd),
              ERROR_SUCCESS);
    EXPECT_EQ(sd.owner, Sid::Administrators());
    // All four root entries are inheritable, so keys created below the root start with them.
    const std::vector<Ace> expected = {
        {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::Administrators()},
        {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::LocalSystem()},
        {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_READ, Sid::Everyone()},
        {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_READ, Sid::Users()}};
    EXPECT_EQ(sd.dacl, expected);
}

TEST_F(SessionSecurityTest, AUsersOwnKeyIsFullyTheirs) {
    HKEY key = nullptr;
    // MAXIMUM_ALLOWED opens with whatever the list grants.
    ASSERT_EQ(alice_.OpenKey(HKEY_CURRENT_USER, "", MAXIMUM_ALLOWED, &key), ERROR_SUCCESS);
    SecurityDescriptor sd;
    ASSERT_EQ(alice_.GetKeySecurity(key, OWNER_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
    EXPECT_EQ(sd.owner, Sid::ForUnixUser(1000));
    // Checked directly against the descriptor without a session: the owning user gets
    // KEY_ALL_ACCESS, while uid 1001 is refused even KEY_READ.
    EXPECT_EQ(CheckKeyAccess(sd, UserToken(1000), KEY_ALL_ACCESS).error, ERROR_SUCCESS);
    EXPECT_EQ(CheckKeyAccess(sd, UserToken(1001), KEY_READ).error, ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace qvx::reg
