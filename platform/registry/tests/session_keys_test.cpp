// Keys through a session: the predefined roots, creating with missing parents, opening without
// regard to case, enumeration, key information, deletion and handles.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::Bytes;
using testing::MemoryStore;
using testing::SystemToken;
using testing::UserToken;

// Fixture that gives each test a fresh in-memory store and a session for the system token. The
// tests below show that a fresh store already holds SOFTWARE\Classes and HKEY_USERS\.DEFAULT, so
// listings of those parents include them.
class SessionKeysTest : public ::testing::Test {
  protected:
    // Declared before system_, and members are initialized in declaration order, so the store
    // exists before the session takes a reference to it.
    std::unique_ptr<Store> store_ = MemoryStore();
    Session system_{*store_, SystemToken()};

    // Creates or opens `path` below `root` with full access through the system session. A failure
    // is recorded with the path in the message but does not stop the test, and the returned handle
    // is then nullptr. The caller owns the handle and closes it.
    HKEY Create(HKEY root, std::string_view path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(system_.CreateKey(root, path, KEY_ALL_ACCESS, &key, disposition), ERROR_SUCCESS)
            << path;
        return key;
    }
    // Calls EnumKey with indices 0, 1, 2 and so on until a call stops succeeding. It then expects
    // that last result to be ERROR_NO_MORE_ITEMS, so any other error is reported instead of being
    // taken as the end of the list. The names come back in the order the session enumerates them.
    std::vector<std::string> SubKeys(Session& session, HKEY key) {
        std::vector<std::string> names;
        std::string name;
        DWORD index = 0;
        DWORD result = ERROR_SUCCESS;
        // The index is advanced on the failing call too; that does no harm because the loop ends
        // there.
        while ((result = session.EnumKey(key, index++, &name)) == ERROR_SUCCESS) {
            names.push_back(name);
        }
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        return names;
    }
};

// Pins the numeric values of the predefined root handles by comparing them as integers.
TEST_F(SessionKeysTest, PredefinedHandlesHaveThePlatformsValues) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT), 0x80000000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER), 0x80000001u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE), 0x80000002u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_USERS), 0x80000003u);
}

// One CreateKey call makes every missing level of the path. The disposition describes only the
// last key named.
TEST_F(SessionKeysTest, CreatesMissingParentsAndReportsWhetherItCreated) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\QvxTch\\Parameters",
                      &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(system_.CloseKey(key), ERROR_SUCCESS);

    // The same path in different case names the same keys, so this call opens them instead of
    // creating them.
    key = Create(HKEY_LOCAL_MACHINE, "SYSTEM\\currentcontrolset\\SERVICES\\qvxtch\\parameters",
                 &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(system_.CloseKey(key), ERROR_SUCCESS);

    HKEY services = nullptr;
    // A third spelling of case also opens the key. The enumeration below returns the sub-key name
    // as it was first created, not in the case of any later call.
    ASSERT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "system\\CurrentControlSet\\services", KEY_READ,
                              &services),
              ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(system_, services), std::vector<std::string>{"QvxTch"});
}

TEST_F(SessionKeysTest, NamesKeepTheirCaseAndCompareWithoutIt) {
    // Case folding also covers non-ASCII letters: the second name differs from the first only in
    // case and opens the same key.
    system_.CloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\\xC3\x84rger"));  // Ärger
    DWORD disposition = 0;
    HKEY again = Create(HKEY_LOCAL_MACHINE, "software\\\xC3\xA4RGER", &disposition);  // äRGER
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    system_.CloseKey(again);
    HKEY software = nullptr;
    ASSERT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &software), ERROR_SUCCESS);
    // Classes comes from the fresh store. The new key keeps the case of its first spelling.
    EXPECT_EQ(SubKeys(system_, software), (std::vector<std::string>{"Classes", "\xC3\x84rger"}));
}

// Sub-keys come back sorted without regard to case. For example, "beta" sorts before "GAMMA",
// although 'G' (0x47) is below 'b' (0x62) in plain byte order. Digits sort before letters.
TEST_F(SessionKeysTest, EnumeratesSubKeysInNameOrderWithoutRegardToCase) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Order");
    for (const char* name : {"beta", "Alpha", "0001", "GAMMA", "0000"}) {
        system_.CloseKey(Create(base, name));
    }
    EXPECT_EQ(SubKeys(system_, base),
              (std::vector<std::string>{"0000", "0001", "Alpha", "beta", "GAMMA"}));
    std::string name;
    // Index 5 equals the number of sub-keys, the first index past the end.
    EXPECT_EQ(system_.EnumKey(base, 5, &name), ERROR_NO_MORE_ITEMS);
}

// Lengths are counted in UTF-16 units, while the data size is counted in bytes.
TEST_F(SessionKeysTest, QueryInfoCountsSubKeysValuesAndLongestNames) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Info");
    system_.CloseKey(Create(base, "ab"));
    system_.CloseKey(Create(base, "\xC3\xA9t\xC3\xA9\xF0\x90\x80\x80"));  // "été𐀀": 5 units
    ASSERT_EQ(system_.SetValue(base, "x", REG_BINARY, Bytes("1234567")), ERROR_SUCCESS);
    // The explicit length of 3 keeps the terminator as part of the data.
    ASSERT_EQ(system_.SetValue(base, "longer", REG_SZ, Bytes(std::string_view("ab\0", 3))),
              ERROR_SUCCESS);
    KeyInfo info;
    ASSERT_EQ(system_.QueryInfoKey(base, &info), ERROR_SUCCESS);
    EXPECT_EQ(info.sub_keys, 2u);
    // "ab" has 2 units and the second name has 5. That name takes 9 bytes in UTF-8 (2+1+2+4): each
    // two-byte letter is one unit and the four-byte character is two units.
    EXPECT_EQ(info.max_sub_key_len, 5u);
    EXPECT_EQ(info.values, 2u);
    // "longer" has 6 characters, against 1 for "x".
    EXPECT_EQ(info.max_value_name_len, 6u);
    // The binary value is 7 bytes and the REG_SZ value 3 bytes, so the largest data size is 7.
    EXPECT_EQ(info.max_value_len, 7u);
}

// DeleteKey removes only a key without sub-keys. Tree is refused while Leaf exists and succeeds
// once Leaf is gone. The leaf's path matches in a different case.
TEST_F(SessionKeysTest, DeleteIsRefusedWhileTheKeyHasSubKeys) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Leaf");
    system_.CloseKey(base);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TREE\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree", KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle null.
    EXPECT_EQ(gone, nullptr);
}

// A handle stays valid after its key is deleted. Every operation through it then returns
// ERROR_KEY_DELETED, and closing it still succeeds.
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

// An empty path names the root itself. .DEFAULT and SOFTWARE\Classes are the keys behind the
// system account's HKEY_CURRENT_USER and behind HKEY_CLASSES_ROOT, as tests below show, so they
// are refused as well.
TEST_F(SessionKeysTest, RootsAndTheKeysBehindPredefinedHandlesCannotBeDeleted) {
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_USERS, ".DEFAULT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.DeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
}

// A key created under HKEY_CLASSES_ROOT is found at the same relative path under
// HKLM\SOFTWARE\Classes.
TEST_F(SessionKeysTest, ClassesRootIsTheClassesKeyOfTheMachine) {
    system_.CloseKey(Create(HKEY_CLASSES_ROOT, "QvxApiLt.ApiLite"));
    HKEY key = nullptr;
    EXPECT_EQ(
        system_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\QvxApiLt.ApiLite", KEY_READ, &key),
        ERROR_SUCCESS);
}

// A user's HKEY_CURRENT_USER is the key under HKEY_USERS named by the string form of the SID for
// that Unix uid.
TEST_F(SessionKeysTest, CurrentUserIsTheCallersKeyUnderUsers) {
    Session alice(*store_, UserToken(1000));
    Session bob(*store_, UserToken(1001));
    HKEY key = nullptr;
    ASSERT_EQ(alice.CreateKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch\\0000", KEY_ALL_ACCESS,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The system session can reach this value through HKEY_USERS by the SID path built below.
    ASSERT_EQ(alice.SetValue(key, "TouchMode", REG_DWORD, testing::DwordBytes(3)), ERROR_SUCCESS);

    const std::string alice_path =
        Sid::ForUnixUser(1000).ToString() + "\\Control Panel\\QvxTch\\0000";
    HKEY via_users = nullptr;
    EXPECT_EQ(system_.OpenKey(HKEY_USERS, alice_path, KEY_READ, &via_users), ERROR_SUCCESS);
    HKEY bobs = nullptr;
    // The session for uid 1001 has its own HKEY_CURRENT_USER, where the path does not exist, so it
    // gets not-found rather than access denied.
    EXPECT_EQ(bob.OpenKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch\\0000", KEY_READ, &bobs),
              ERROR_FILE_NOT_FOUND);
    // Nobody else may look into a user's own key.
    EXPECT_EQ(bob.OpenKey(HKEY_USERS, alice_path, KEY_READ, &bobs), ERROR_ACCESS_DENIED);
}

// For the system token, HKEY_CURRENT_USER maps to HKEY_USERS\.DEFAULT.
TEST_F(SessionKeysTest, TheSystemAccountsCurrentUserIsDefault) {
    HKEY key = nullptr;
    ASSERT_EQ(
        system_.CreateKey(HKEY_CURRENT_USER, "Control Panel\\Mouse", KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    HKEY via_users = nullptr;
    EXPECT_EQ(system_.OpenKey(HKEY_USERS, ".DEFAULT\\Control Panel\\Mouse", KEY_READ, &via_users),
              ERROR_SUCCESS);
}

// Once the uid 1000 session has opened its HKEY_CURRENT_USER, HKEY_USERS lists that user's SID
// key, sorted after .DEFAULT.
TEST_F(SessionKeysTest, UsersListsDefaultAndEachUserThatHasAKey) {
    Session alice(*store_, UserToken(1000));
    HKEY key = nullptr;
    ASSERT_EQ(alice.OpenKey(HKEY_CURRENT_USER, "", KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(system_, HKEY_USERS),
              (std::vector<std::string>{".DEFAULT", Sid::ForUnixUser(1000).ToString()}));
}

// A handle is valid only in the session that opened it; another session over the same store gets
// ERROR_INVALID_HANDLE. OpenKeyCount counts this session's open handles and leaves out predefined
// handles, so it reads 1 here. Closing a predefined handle succeeds and changes nothing in that
// count.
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

// "k\k\...\k": `levels` keys, one below the other.
std::string Levels(std::size_t levels) {
    // For example, Levels(3) is "k\k\k", and Levels(0) is the empty string.
    std::string path;
    for (std::size_t i = 0; i < levels; ++i)
        path += i == 0 ? "k" : "\\k";
    return path;
}

// One depth-limit case. Its name is also the generated test name, so it may hold only letters,
// digits and underscores.
struct DepthCase {
    const char* name;
    HKEY root;
    const char* handle_path;  // opened below `root` and created from; "" creates from the root
    std::size_t existing;     // levels below the start that exist beforehand
    std::size_t levels;       // levels below the start the call names
    // The result CreateKey must return.
    DWORD expected;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.name;
}

// HKEY_LOCAL_MACHINE is level 0, SOFTWARE\Base below it lies at level 2, the system account's
// HKEY_CURRENT_USER (HKEY_USERS\.DEFAULT) at level 1.
const DepthCase kDepthCases[] = {
    {"machine_512_levels", HKEY_LOCAL_MACHINE, "", 0, 512, ERROR_SUCCESS},
    {"machine_513_levels", HKEY_LOCAL_MACHINE, "", 0, 513, ERROR_BAD_PATHNAME},
    {"current_user_511_levels", HKEY_CURRENT_USER, "", 0, 511, ERROR_SUCCESS},
    {"current_user_512_levels", HKEY_CURRENT_USER, "", 0, 512, ERROR_BAD_PATHNAME},
    {"handle_at_level_2_510_levels", HKEY_LOCAL_MACHINE, "SOFTWARE\\Base", 0, 510, ERROR_SUCCESS},
    {"handle_at_level_2_511_levels", HKEY_LOCAL_MACHINE, "SOFTWARE\\Base", 0, 511,
     ERROR_BAD_PATHNAME},
    {"existing_500_levels_then_513", HKEY_LOCAL_MACHINE, "", 500, 513, ERROR_BAD_PATHNAME},
    {"existing_500_levels_then_512", HKEY_LOCAL_MACHINE, "", 500, 512, ERROR_SUCCESS},
};

// The limit is 512 levels below the root. From HKEY_CURRENT_USER, which sits at level 1, 511
// levels reach 512, and a handle at level 2 allows 510. With 500 levels existing, a path of 513
// levels is still refused, even though only 13 of its levels are new.
class KeyDepthTest : public SessionKeysTest, public ::testing::WithParamInterface<DepthCase> {};

// Builds the start handle, creates any existing levels, takes a snapshot of the store, and then
// asks for the full path.
TEST_P(KeyDepthTest, KeysNestAtMost512LevelsBelowTheirRoot) {
    const DepthCase& c = GetParam();
    HKEY start = c.root;
    // An empty handle_path starts from the predefined root itself.
    if (*c.handle_path != '\0') start = Create(c.root, c.handle_path);
    // The existing chain is closed at once; only its keys are needed.
    if (c.existing != 0) system_.CloseKey(Create(start, Levels(c.existing)));
    const std::string before = testing::DumpStore(*store_);
    HKEY key = nullptr;
    DWORD disposition = 0;
    // On success the disposition is REG_CREATED_NEW_KEY even when 500 levels already existed,
    // because the last key is new. On refusal the snapshot must match, so the call leaves no
    // levels behind.
    EXPECT_EQ(system_.CreateKey(start, Levels(c.levels), KEY_READ, &key, &disposition), c.expected);
    if (c.expected == ERROR_SUCCESS) {
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
        EXPECT_NE(key, nullptr);
    } else {
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(testing::DumpStore(*store_), before);
    }
}

// gtest builds each test name from the case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, KeyDepthTest, ::testing::ValuesIn(kDepthCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A key that its creator may read but neither delete nor empty.
void LockAgainstDeletion(Session& session, HKEY key) {
    // The owner is Administrators and the list grants Everyone only KEY_READ, with no DELETE and
    // no right to set values or create sub-keys. The system session's DeleteTree is then refused
    // at this key, as RefusedTreeTest expects.
    const SecurityDescriptor read_only{
        Sid::Administrators(),
        std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, Sid::Everyone()}}};
    // ASSERT_EQ in a void helper returns from the helper only, not from the calling test.
    ASSERT_EQ(session.SetKeySecurity(key, DACL_SECURITY_INFORMATION, read_only), ERROR_SUCCESS);
}

// Counts the rows of the store's vals table directly, inside a Store transaction. This shows
// whether value data is left in storage, whatever the keys say. It returns -1 if no row comes
// back.
std::int64_t CountValueRows(Store& store) {
    std::int64_t count = -1;
    store.Transact(false, [&](Database& db) -> DWORD {
        Statement stmt = db.Prepare("SELECT count(*) FROM vals");
        if (stmt.Step() == SQLITE_ROW) count = stmt.Int(0);
        return ERROR_SUCCESS;
    });
    return count;
}

// DeleteTree matches its path without regard to case and removes Tree, A, B, C and their values,
// while the sibling Kept stays.
TEST_F(SessionKeysTest, DeleteTreeRemovesTheKeyWithEverythingBelowIt) {
    HKEY b = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\A\\B");
    HKEY c = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\C");
    ASSERT_EQ(system_.SetValue(b, "x", REG_DWORD, testing::DwordBytes(1)), ERROR_SUCCESS);
    ASSERT_EQ(system_.SetValue(c, "y", REG_DWORD, testing::DwordBytes(2)), ERROR_SUCCESS);
    system_.CloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept"));
    ASSERT_EQ(CountValueRows(*store_), 2);

    EXPECT_EQ(system_.DeleteTree(HKEY_LOCAL_MACHINE, "software\\TREE"), ERROR_SUCCESS);
    // The key already exists, so Create opens it.
    HKEY software = Create(HKEY_LOCAL_MACHINE, "SOFTWARE");
    EXPECT_EQ(SubKeys(system_, software), (std::vector<std::string>{"Classes", "Kept"}));
    // Zero rows shows that the values of nested keys were removed from storage as well.
    EXPECT_EQ(CountValueRows(*store_), 0);
    // A handle to a key deleted by DeleteTree reports ERROR_KEY_DELETED, just as after DeleteKey.
    EXPECT_EQ(system_.SetValue(b, "x", REG_DWORD, testing::DwordBytes(1)), ERROR_KEY_DELETED);
    EXPECT_EQ(system_.DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_FILE_NOT_FOUND);
}

// A DeleteTree call that must be refused. The name is also the generated test name.
struct RefusedTreeCase {
    const char* name;
    HKEY root;
    const char* path;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const RefusedTreeCase& c, std::ostream* os) {
    *os << c.name;
}

// Each names a tree in which some key may not be deleted.
const RefusedTreeCase kRefusedTrees[] = {
    {"machine_software_holds_classes", HKEY_LOCAL_MACHINE, "SOFTWARE"},
    {"users_holds_default", HKEY_USERS, ""},
    {"default_user_itself", HKEY_USERS, ".DEFAULT"},
    {"locked_key_itself", HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Z\\Locked"},
    {"locked_key_right_below", HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Z"},
    {"locked_key_two_levels_below", HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"},
};

// Each case ends at the same refusal. The cases differ only in how far the refused key lies below
// the key named.
class RefusedTreeTest : public SessionKeysTest,
                        public ::testing::WithParamInterface<RefusedTreeCase> {};

// DeleteTree is all or nothing: the dump must match even when the refused key is two levels deep.
TEST_P(RefusedTreeTest, DeleteTreeChangesNothingWhenAnyKeyIsRefused) {
    // A\B gives Tree content beside Z, so any partial delete would show in the dump.
    system_.CloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\A\\B"));
    // .DEFAULT gets content too, for the cases under HKEY_USERS.
    system_.CloseKey(Create(HKEY_USERS, ".DEFAULT\\Control Panel\\Mouse"));
    HKEY locked = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Z\\Locked");
    LockAgainstDeletion(system_, locked);
    const std::string before = testing::DumpStore(*store_);
    EXPECT_EQ(system_.DeleteTree(GetParam().root, GetParam().path), ERROR_ACCESS_DENIED);
    EXPECT_EQ(testing::DumpStore(*store_), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTreeTest, ::testing::ValuesIn(kRefusedTrees),
                         [](const auto& test) { return std::string(test.param.name); });

// Transact returns the body's result. A result other than ERROR_SUCCESS takes back every call made
// in the body.
TEST_F(SessionKeysTest, TransactMakesItsCallsOneChange) {
    HKEY base = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Base");
    HKEY reader = nullptr;
    // This handle has only KEY_READ; it is used below for a write that must be refused.
    ASSERT_EQ(system_.OpenKey(base, "", KEY_READ, &reader), ERROR_SUCCESS);
    const std::string empty = testing::DumpStore(*store_);

    // A body that fails takes back every call it made.
    EXPECT_EQ(system_.Transact([&]() -> DWORD {
        EXPECT_EQ(system_.SetValue(base, "a", REG_DWORD, testing::DwordBytes(1)), ERROR_SUCCESS);
        // The key is created and closed inside the body, yet it is taken back along with the
        // value.
        system_.CloseKey(Create(base, "Sub"));
        return ERROR_CANCELLED;
    }),
              ERROR_CANCELLED);
    EXPECT_EQ(testing::DumpStore(*store_), empty);

    // A body that succeeds keeps its calls; a call that failed inside, even one that had made
    // keys before it was refused, changed nothing.
    EXPECT_EQ(system_.Transact([&]() -> DWORD {
        EXPECT_EQ(system_.SetValue(base, "a", REG_DWORD, testing::DwordBytes(1)), ERROR_SUCCESS);
        EXPECT_EQ(system_.SetValue(reader, "b", REG_DWORD, testing::DwordBytes(2)),
                  ERROR_ACCESS_DENIED);
        HKEY deep = nullptr;
        EXPECT_EQ(system_.CreateKey(base, Levels(600), KEY_READ, &deep, nullptr),
                  ERROR_BAD_PATHNAME);
        return ERROR_SUCCESS;
    }),
              ERROR_SUCCESS);
    RegValue value;
    EXPECT_EQ(system_.QueryValue(base, "a", &value), ERROR_SUCCESS);
    EXPECT_EQ(system_.QueryValue(base, "b", &value), ERROR_FILE_NOT_FOUND);
    // No sub-key remains: Sub was rolled back, and none of the 600 levels was kept.
    EXPECT_EQ(SubKeys(system_, base), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvx::reg
