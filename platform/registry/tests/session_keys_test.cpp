// Keys through a session: the predefined roots, creating with missing parents, opening without
// regard to case, enumeration, key information, deletion and handles.
#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::Bytes;
using testing::MemoryStore;
using testing::SystemToken;
using testing::UserToken;

class SessionKeysTest : public ::testing::Test {
  protected:
    std::unique_ptr<Store> store_ = MemoryStore();
    Session system_{*store_, SystemToken()};

    HKEY Create(HKEY root, std::string_view path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(system_.CreateKey(root, path, KEY_ALL_ACCESS, &key, disposition), ERROR_SUCCESS)
            << path;
        return key;
    }
    std::vector<std::string> SubKeys(Session& session, HKEY key) {
        std::vector<std::string> names;
        std::string name;
        DWORD index = 0;
        DWORD result = ERROR_SUCCESS;
        while ((result = session.EnumKey(key, index++, &name)) == ERROR_SUCCESS) {
            names.push_back(name);
        }
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        return names;
    }
};

TEST_F(SessionKeysTest, PredefinedHandlesHaveThePlatformsValues) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT), 0x80000000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER), 0x80000001u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE), 0x80000002u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_USERS), 0x80000003u);
}

TEST_F(SessionKeysTest, CreatesMissingParentsAndReportsWhetherItCreated) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\QvxTch\\Parameters",
                      &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(system_.CloseKey(key), ERROR_SUCCESS);

    key = Create(HKEY_LOCAL_MACHINE, "SYSTEM\\currentcontrolset\\SERVICES\\qvxtch\\parameters",
                 &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(system_.CloseKey(key), ERROR_SUCCESS);

    HKEY services = nullptr;
    ASSERT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "system\\CurrentControlSet\\services", KEY_READ,
                              &services),
              ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(system_, services), std::vector<std::string>{"QvxTch"});
}

TEST_F(SessionKeysTest, NamesKeepTheirCaseAndCompareWithoutIt) {
    system_.CloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\\xC3\x84rger"));  // Ärger
    DWORD disposition = 0;
    HKEY again = Create(HKEY_LOCAL_MACHINE, "software\\\xC3\xA4RGER", &disposition);  // äRGER
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    system_.CloseKey(again);
    HKEY software = nullptr;
    ASSERT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &software), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(system_, software), (std::vector<std::string>{"Classes", "\xC3\x84rger"}));
}

TEST_F(SessionKeysTest, EnumeratesSubKeysInNameOrderWithoutRegardToCase) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Order");
    for (const char* name : {"beta", "Alpha", "0001", "GAMMA", "0000"}) {
        system_.CloseKey(Create(base, name));
    }
    EXPECT_EQ(SubKeys(system_, base),
              (std::vector<std::string>{"0000", "0001", "Alpha", "beta", "GAMMA"}));
    std::string name;
    EXPECT_EQ(system_.EnumKey(base, 5, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(SessionKeysTest, QueryInfoCountsSubKeysValuesAndLongestNames) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Info");
    system_.CloseKey(Create(base, "ab"));
    system_.CloseKey(Create(base, "\xC3\xA9t\xC3\xA9\xF0\x90\x80\x80"));  // "été𐀀": 5 units
    ASSERT_EQ(system_.SetValue(base, "x", REG_BINARY, Bytes("1234567")), ERROR_SUCCESS);
    ASSERT_EQ(system_.SetValue(base, "longer", REG_SZ, Bytes(std::string_view("ab\0", 3))),
              ERROR_SUCCESS);
    KeyInfo info;
    ASSERT_EQ(system_.QueryInfoKey(base, &info), ERROR_SUCCESS);
    EXPECT_EQ(info.sub_keys, 2u);
    EXPECT_EQ(info.max_sub_key_len, 5u);
    EXPECT_EQ(info.values, 2u);
    EXPECT_EQ(info.max_value_name_len, 6u);
    EXPECT_EQ(info.max_value_len, 7u);
}

TEST_F(SessionKeysTest, DeleteIsRefusedWhileTheKeyHasSubKeys) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Leaf");
    system_.CloseKey(base);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TREE\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree", KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(gone, nullptr);
}

TEST_F(SessionKeysTest, HandleToADeletedKeyReportsKeyDeleted) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed");
    ASSERT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed"), ERROR_SUCCESS);
    // A new key of the same name is another key: the old handle does not reach it.
    system_.CloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed"));
    RegValue value;
    EXPECT_EQ(system_.SetValue(key, "v", REG_DWORD, testing::DwordBytes(1)), ERROR_KEY_DELETED);
    EXPECT_EQ(system_.QueryValue(key, "v", &value), ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(system_.CreateKey(key, "child", KEY_READ, &child, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(system_.CloseKey(key), ERROR_SUCCESS);
}

TEST_F(SessionKeysTest, RootsAndTheKeysBehindPredefinedHandlesCannotBeDeleted) {
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_USERS, ".DEFAULT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
}

TEST_F(SessionKeysTest, ClassesRootIsTheClassesKeyOfTheMachine) {
    system_.CloseKey(Create(HKEY_CLASSES_ROOT, "QvxApiLt.ApiLite"));
    HKEY key = nullptr;
    EXPECT_EQ(
        system_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\QvxApiLt.ApiLite", KEY_READ, &key),
        ERROR_SUCCESS);
}

TEST_F(SessionKeysTest, CurrentUserIsTheCallersKeyUnderUsers) {
    Session alice(*store_, UserToken(1000));
    Session bob(*store_, UserToken(1001));
    HKEY key = nullptr;
    ASSERT_EQ(alice.CreateKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch\\0000", KEY_ALL_ACCESS,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(alice.SetValue(key, "TouchMode", REG_DWORD, testing::DwordBytes(3)), ERROR_SUCCESS);

    const std::string alice_path =
        Sid::ForUnixUser(1000).ToString() + "\\Control Panel\\QvxTch\\0000";
    HKEY via_users = nullptr;
    EXPECT_EQ(system_.OpenKey(HKEY_USERS, alice_path, KEY_READ, &via_users), ERROR_SUCCESS);
    HKEY bobs = nullptr;
    EXPECT_EQ(bob.OpenKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch\\0000", KEY_READ, &bobs),
              ERROR_FILE_NOT_FOUND);
    // Nobody else may look into a user's own key.
    EXPECT_EQ(bob.OpenKey(HKEY_USERS, alice_path, KEY_READ, &bobs), ERROR_ACCESS_DENIED);
}

TEST_F(SessionKeysTest, TheSystemAccountsCurrentUserIsDefault) {
    HKEY key = nullptr;
    ASSERT_EQ(
        system_.CreateKey(HKEY_CURRENT_USER, "Control Panel\\Mouse", KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    HKEY via_users = nullptr;
    EXPECT_EQ(system_.OpenKey(HKEY_USERS, ".DEFAULT\\Control Panel\\Mouse", KEY_READ, &via_users),
              ERROR_SUCCESS);
}

TEST_F(SessionKeysTest, UsersListsDefaultAndEachUserThatHasAKey) {
    Session alice(*store_, UserToken(1000));
    HKEY key = nullptr;
    ASSERT_EQ(alice.OpenKey(HKEY_CURRENT_USER, "", KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(system_, HKEY_USERS),
              (std::vector<std::string>{".DEFAULT", Sid::ForUnixUser(1000).ToString()}));
}

TEST_F(SessionKeysTest, HandlesBelongToTheirSessionAndCloseOnce) {
    Session other(*store_, SystemToken());
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mine");
    std::string name;
    EXPECT_EQ(other.EnumKey(key, 0, &name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(system_.OpenKeyCount(), 1u);
    EXPECT_EQ(system_.CloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(system_.CloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(system_.CloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(system_.OpenKeyCount(), 0u);
}

}  // namespace
}  // namespace qvx::reg
