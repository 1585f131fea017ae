// Bad input to the store: each case gets the platform's error code, nothing crashes and the
// store is left exactly as it was.
#include <gtest/gtest.h>

#include <functional>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using namespace std::string_view_literals;
using testing::DwordBytes;

// The store every case starts from: HKLM\SOFTWARE\Base with a value and a sub-key, opened with
// every right and with read rights, plus a closed handle and one to a deleted key.
struct Fixture {
    // The order matters. Creating Base\Sub also creates Base, so base and reader open an existing
    // key. `deleted` stays open while its key is removed, and `closed` is closed after being
    // opened. Return codes are not checked; a broken setup shows up as cases failing with the
    // wrong error.
    Fixture() {
        system.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Base\\Sub", KEY_ALL_ACCESS, &sub, nullptr);
        system.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Base", KEY_ALL_ACCESS, &base);
        system.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Base", KEY_READ, &reader);
        system.SetValue(base, "v", REG_DWORD, DwordBytes(1));
        system.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone", KEY_ALL_ACCESS, &deleted, nullptr);
        system.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone");
        system.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ, &closed);
        system.CloseKey(closed);
    }

    // Declared before the sessions, so it is built before them and destroyed after them, and both
    // sessions share this one store.
    std::unique_ptr<Store> store = testing::MemoryStore();
    Session system{*store, testing::SystemToken()};
    // A second session over the same store, used to show that handles of the system session mean
    // nothing in another session.
    Session alice{*store, testing::UserToken(1000)};
    HKEY base = nullptr, sub = nullptr, reader = nullptr, deleted = nullptr, closed = nullptr;
    // Every case passes this as its out-handle, and the test requires it to stay null after a
    // failure.
    HKEY result = nullptr;
    RegValue value;
    std::string name;
    SecurityDescriptor sd;
};

// Handle values no call in the fixture returned; both cases expect ERROR_INVALID_HANDLE.
const HKEY kNeverOpened = reinterpret_cast<HKEY>(std::uintptr_t{0x1230});
const HKEY kOtherPredefined = reinterpret_cast<HKEY>(std::uintptr_t{0x80000004});
// Names long enough that the cases expect ERROR_INVALID_PARAMETER whether the name is alone or
// deep in a path, for writes and queries alike.
const std::string kLongKeyName(256, 'k');
const std::string kLongValueName(16384, 'v');

struct BadInputCase {
    const char* name;
    std::function<DWORD(Fixture&)> call;
    DWORD expected;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

// `one` is captured by copy in the [=] lambdas, so its bytes outlive this function.
std::vector<BadInputCase> Cases() {
    const std::vector<std::uint8_t> one = DwordBytes(1);
    return {
        // Handles.
        {"null_handle",
         [](Fixture& f) { return f.system.OpenKey(nullptr, "", KEY_READ, &f.result); },
         ERROR_INVALID_HANDLE},
        {"never_opened_handle",
         [=](Fixture& f) { return f.system.SetValue(kNeverOpened, "v", REG_DWORD, one); },
         ERROR_INVALID_HANDLE},
        {"closed_handle", [](Fixture& f) { return f.system.QueryValue(f.closed, "v", &f.value); },
         ERROR_INVALID_HANDLE},
        {"other_predefined_handle",
         [](Fixture& f) { return f.system.EnumKey(kOtherPredefined, 0, &f.name); },
         ERROR_INVALID_HANDLE},
        {"handle_of_another_session",
         [](Fixture& f) { return f.alice.QueryValue(f.base, "v", &f.value); },
         ERROR_INVALID_HANDLE},
        {"close_never_opened", [](Fixture& f) { return f.system.CloseKey(kNeverOpened); },
         ERROR_INVALID_HANDLE},
        {"deleted_key",
         [=](Fixture& f) { return f.system.SetValue(f.deleted, "v", REG_DWORD, one); },
         ERROR_KEY_DELETED},
        // Missing keys and values.
        {"open_missing_key",
         [](Fixture& f) { return f.system.OpenKey(f.base, "Missing", KEY_READ, &f.result); },
         ERROR_FILE_NOT_FOUND},
        {"open_below_missing_key",
         [](Fixture& f) { return f.system.OpenKey(f.base, "Missing\\Sub", KEY_READ, &f.result); },
         ERROR_FILE_NOT_FOUND},
        {"delete_missing_key", [](Fixture& f) { return f.system.DeleteKey(f.base, "Missing"); },
         ERROR_FILE_NOT_FOUND},
        {"query_missing_value",
         [](Fixture& f) { return f.system.QueryValue(f.base, "w", &f.value); },
         ERROR_FILE_NOT_FOUND},
        {"delete_missing_value", [](Fixture& f) { return f.system.DeleteValue(f.base, "w"); },
         ERROR_FILE_NOT_FOUND},
        // Names and paths.
        {"overlong_key_name",
         [](Fixture& f) {
             return f.system.CreateKey(f.base, kLongKeyName, KEY_ALL_ACCESS, &f.result, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"overlong_key_name_deep_in_a_path",
         [](Fixture& f) {
             // The over-long part comes after a valid "New", so rejecting it must not leave "New"
             // created.
             return f.system.CreateKey(f.base, "New\\" + kLongKeyName, KEY_ALL_ACCESS, &f.result,
                                       nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"overlong_value_name",
         [=](Fixture& f) { return f.system.SetValue(f.base, kLongValueName, REG_DWORD, one); },
         ERROR_INVALID_PARAMETER},
        {"overlong_value_name_query",
         [](Fixture& f) { return f.system.QueryValue(f.base, kLongValueName, &f.value); },
         ERROR_INVALID_PARAMETER},
        {"leading_backslash",
         [](Fixture& f) {
             // A leading backslash and the empty component between the doubled backslashes in the
             // next case both give ERROR_BAD_PATHNAME rather than ERROR_INVALID_PARAMETER.
             return f.system.CreateKey(f.base, "\\New", KEY_ALL_ACCESS, &f.result, nullptr);
         },
         ERROR_BAD_PATHNAME},
        {"empty_path_component",
         [](Fixture& f) {
             return f.system.CreateKey(f.base, "New\\\\Sub", KEY_ALL_ACCESS, &f.result, nullptr);
         },
         ERROR_BAD_PATHNAME},
        {"invalid_utf8_key_name",
         [](Fixture& f) {
             // "\xFF" can never occur in UTF-8, so the name is invalid text.
             return f.system.CreateKey(f.base, "New\xFF", KEY_ALL_ACCESS, &f.result, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"control_character_in_value_name",
         [=](Fixture& f) { return f.system.SetValue(f.base, "a\nb", REG_DWORD, one); },
         ERROR_INVALID_PARAMETER},
        // Rights.
        {"write_through_read_handle",
         [=](Fixture& f) { return f.system.SetValue(f.reader, "v", REG_DWORD, one); },
         ERROR_ACCESS_DENIED},
        {"update_through_read_handle",
         [](Fixture& f) {
             // The callback would delete the value; the handle's read rights must stop the change,
             // and the dump check confirms that "v" survives.
             return f.system.UpdateValue(f.reader, "v", [](std::optional<RegValue>& v) {
                 v.reset();
                 return true;
             });
         },
         ERROR_ACCESS_DENIED},
        {"user_writes_machine",
         [=](Fixture& f) { return f.alice.SetValue(HKEY_LOCAL_MACHINE, "v", REG_DWORD, one); },
         ERROR_ACCESS_DENIED},
        {"user_creates_under_machine_key",
         [](Fixture& f) {
             // Alice lacks write rights on the machine key, so nothing is created.
             return f.alice.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Base\\New", KEY_READ,
                                      &f.result, nullptr);
         },
         ERROR_ACCESS_DENIED},
        {"delete_key_with_sub_keys",
         [](Fixture& f) { return f.system.DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Base"); },
         ERROR_ACCESS_DENIED},
        {"delete_root", [](Fixture& f) { return f.system.DeleteKey(HKEY_USERS, ""); },
         ERROR_ACCESS_DENIED},
        {"ask_for_security_list_right",
         [](Fixture& f) { return f.system.OpenKey(f.base, "", ACCESS_SYSTEM_SECURITY, &f.result); },
         ERROR_PRIVILEGE_NOT_HELD},
        // Buffers and security records.
        {"data_without_size",
         [](Fixture& f) {
             std::uint8_t buffer[4];
             // A data buffer with no size pointer is a parameter error, not a read.
             return f.system.QueryValue(f.base, "v", nullptr, buffer, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"buffer_too_small",
         [](Fixture& f) {
             std::uint8_t buffer[4];
             DWORD size = 3;
             // The stored DWORD needs 4 bytes, so a size of 3 gives ERROR_MORE_DATA.
             return f.system.QueryValue(f.base, "v", nullptr, buffer, &size);
         },
         ERROR_MORE_DATA},
        {"unknown_security_part",
         [](Fixture& f) { return f.system.GetKeySecurity(f.base, 0x10, &f.sd); },
         ERROR_INVALID_PARAMETER},
        {"entry_of_unknown_type",
         [](Fixture& f) {
             // Type 7 is not an allow or deny type, so the list is refused as a whole; the next
             // case does the same with flag bits outside the known set.
             return f.system.SetKeySecurity(
                 f.base, DACL_SECURITY_INFORMATION,
                 {{}, std::vector<Ace>{{7, 0, KEY_READ, Sid::Everyone()}}});
         },
         ERROR_INVALID_ACL},
        {"entry_with_unknown_flags",
         [](Fixture& f) {
             return f.system.SetKeySecurity(
                 f.base, DACL_SECURITY_INFORMATION,
                 {{},
                  std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0x40, KEY_READ, Sid::Everyone()}}});
         },
         ERROR_INVALID_ACL},
        {"owner_the_token_may_not_set",
         [](Fixture& f) {
             // Even the system token may not name Alice as owner, and the call fails with
             // ERROR_INVALID_OWNER.
             return f.system.SetKeySecurity(f.base, OWNER_SECURITY_INFORMATION,
                                            {Sid::ForUnixUser(1000), std::nullopt});
         },
         ERROR_INVALID_OWNER},
        {"null_result_pointer",
         [](Fixture& f) { return f.system.OpenKey(f.base, "Sub", KEY_READ, nullptr); },
         ERROR_INVALID_PARAMETER},
    };
}

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// Each case runs on its own fixture. The store dump and the session's open-handle count are taken
// before the call, so a failing call that changes data or leaks a handle fails here even when its
// error code is right.
TEST_P(BadInputTest, ReturnsTheErrorAndChangesNothing) {
    Fixture fixture;
    const std::string before = testing::DumpStore(*fixture.store);
    const std::size_t open_keys = fixture.system.OpenKeyCount();
    EXPECT_EQ(GetParam().call(fixture), GetParam().expected);
    EXPECT_EQ(fixture.result, nullptr);
    EXPECT_EQ(fixture.system.OpenKeyCount(), open_keys);
    EXPECT_EQ(testing::DumpStore(*fixture.store), before);
}

// Names each instantiated test after its case, which gtest requires to be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::reg
