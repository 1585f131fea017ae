// The key access check: entries in order, deny and allow, owner rights, privileges, generic
// rights and MAXIMUM_ALLOWED.
#include <gtest/gtest.h>

#include "platform/registry/access_check.h"

namespace qvx::reg {
namespace {

// Identifiers for uids 1000 and 1001, matching the users of Alice() and a second user whose
// entries Alice must not benefit from.
const Sid kAlice = Sid::ForUnixUser(1000);
const Sid kBob = Sid::ForUnixUser(1001);

// Builds an entry in the order type, flags, mask, trustee. The default flags of 0 make it apply to
// the key itself rather than only to children.
Ace Allow(ACCESS_MASK mask, Sid sid, std::uint8_t flags = 0) {
    return {ACCESS_ALLOWED_ACE_TYPE, flags, mask, std::move(sid)};
}
Ace Deny(ACCESS_MASK mask, Sid sid, std::uint8_t flags = 0) {
    return {ACCESS_DENIED_ACE_TYPE, flags, mask, std::move(sid)};
}

AccessToken Alice() {
    return TokenForUnixUser(1000);
}
// Root's token must match the Administrators owner, because owner_group_counts expects WRITE_DAC
// from an empty list.
AccessToken Root() {
    return TokenForUnixUser(0);
}
// Root() holds the take-ownership privilege without it enabled, which is why
// take_ownership_needs_the_privilege_enabled is denied; enabling it here is what grants
// WRITE_OWNER in the following case.
AccessToken RootTakingOwnership() {
    AccessToken token = TokenForUnixUser(0);
    token.SetPrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME, true);
    return token;
}

// `granted` is the mask the check returns: the mapped desired rights on success and 0 on every
// failure.
struct AccessCase {
    const char* name;
    SecurityDescriptor sd;
    AccessToken token;
    ACCESS_MASK desired;
    DWORD error;
    ACCESS_MASK granted;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << c.name;
}

// Owned by Administrators so that Alice, the usual token, gets no owner rights and only the
// Everyone entry decides.
const SecurityDescriptor kEveryoneReads{Sid::Administrators(),
                                        std::vector<Ace>{Allow(KEY_READ, Sid::Everyone())}};

// The entries are checked in order and the first that mentions a right decides it, so the two
// deny/allow cases differ only in order. A request is all-or-nothing: KEY_READ | KEY_SET_VALUE
// fails entirely even though KEY_READ alone passes. A null list grants all rights, while an empty
// list grants only the owner's READ_CONTROL | WRITE_DAC and whatever group membership or
// privileges add. ACCESS_SYSTEM_SECURITY is refused even under a null list, with
// ERROR_PRIVILEGE_NOT_HELD.
std::vector<AccessCase> Cases() {
    // In maximum_allowed_adds_owner_rights the result is the Everyone entry's KEY_QUERY_VALUE plus
    // the owner's READ_CONTROL | WRITE_DAC. MAXIMUM_ALLOWED combined with a right that is not
    // granted fails as a whole.
    return {
        {"read_granted_to_everyone", kEveryoneReads, Alice(), KEY_READ, ERROR_SUCCESS, KEY_READ},
        {"write_not_granted_to_everyone", kEveryoneReads, Alice(), KEY_SET_VALUE,
         ERROR_ACCESS_DENIED, 0},
        {"part_granted_is_denied", kEveryoneReads, Alice(), KEY_READ | KEY_SET_VALUE,
         ERROR_ACCESS_DENIED, 0},
        {"deny_before_allow_wins",
         {Sid::Administrators(),
          std::vector<Ace>{Deny(KEY_SET_VALUE, kAlice), Allow(KEY_ALL_ACCESS, Sid::Everyone())}},
         Alice(),
         KEY_SET_VALUE,
         ERROR_ACCESS_DENIED,
         0},
        {"allow_before_deny_wins",
         {Sid::Administrators(),
          std::vector<Ace>{Allow(KEY_ALL_ACCESS, Sid::Everyone()), Deny(KEY_SET_VALUE, kAlice)}},
         Alice(),
         KEY_SET_VALUE,
         ERROR_SUCCESS,
         KEY_SET_VALUE},
        {"entry_for_another_user_ignored",
         {Sid::Administrators(), std::vector<Ace>{Allow(KEY_ALL_ACCESS, kBob)}},
         Alice(),
         KEY_QUERY_VALUE,
         ERROR_ACCESS_DENIED,
         0},
        {"inherit_only_entry_ignored",
         {Sid::Administrators(), std::vector<Ace>{Allow(KEY_ALL_ACCESS, Sid::Everyone(),
                                                        CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE)}},
         Alice(),
         KEY_QUERY_VALUE,
         ERROR_ACCESS_DENIED,
         0},
        {"null_list_grants_everything",
         {Sid::Administrators(), std::nullopt},
         Alice(),
         KEY_ALL_ACCESS,
         ERROR_SUCCESS,
         KEY_ALL_ACCESS},
        {"empty_list_grants_nothing",
         {Sid::Administrators(), std::vector<Ace>{}},
         Alice(),
         KEY_QUERY_VALUE,
         ERROR_ACCESS_DENIED,
         0},
        // The owner may always read and rewrite the access list, even past a deny entry.
        {"owner_may_change_the_list",
         {kAlice, std::vector<Ace>{Deny(KEY_ALL_ACCESS, kAlice)}},
         Alice(),
         READ_CONTROL | WRITE_DAC,
         ERROR_SUCCESS,
         READ_CONTROL | WRITE_DAC},
        {"owner_gets_no_more",
         {kAlice, std::vector<Ace>{}},
         Alice(),
         KEY_QUERY_VALUE,
         ERROR_ACCESS_DENIED,
         0},
        {"owner_group_counts",
         {Sid::Administrators(), std::vector<Ace>{}},
         Root(),
         WRITE_DAC,
         ERROR_SUCCESS,
         WRITE_DAC},
        {"take_ownership_needs_the_privilege_enabled",
         {kAlice, std::vector<Ace>{}},
         Root(),
         WRITE_OWNER,
         ERROR_ACCESS_DENIED,
         0},
        {"take_ownership_with_the_privilege",
         {kAlice, std::vector<Ace>{}},
         RootTakingOwnership(),
         WRITE_OWNER,
         ERROR_SUCCESS,
         WRITE_OWNER},
        {"generic_read_is_key_read", kEveryoneReads, Alice(), GENERIC_READ, ERROR_SUCCESS,
         KEY_READ},
        {"generic_entry_mask_is_mapped",
         {Sid::Administrators(), std::vector<Ace>{Allow(GENERIC_WRITE, Sid::Everyone())}},
         Alice(),
         KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
         ERROR_SUCCESS,
         KEY_SET_VALUE | KEY_CREATE_SUB_KEY},
        {"maximum_allowed_is_what_is_granted", kEveryoneReads, Alice(), MAXIMUM_ALLOWED,
         ERROR_SUCCESS, KEY_READ},
        {"maximum_allowed_adds_owner_rights",
         {kAlice, std::vector<Ace>{Allow(KEY_QUERY_VALUE, Sid::Everyone())}},
         Alice(),
         MAXIMUM_ALLOWED,
         ERROR_SUCCESS,
         KEY_QUERY_VALUE | READ_CONTROL | WRITE_DAC},
        {"maximum_allowed_with_nothing_granted",
         {Sid::Administrators(), std::vector<Ace>{}},
         Alice(),
         MAXIMUM_ALLOWED,
         ERROR_ACCESS_DENIED,
         0},
        {"maximum_allowed_with_a_right_missing", kEveryoneReads, Alice(),
         MAXIMUM_ALLOWED | KEY_SET_VALUE, ERROR_ACCESS_DENIED, 0},
        {"nothing_asked_nothing_granted",
         {Sid::Administrators(), std::vector<Ace>{}},
         Alice(),
         0,
         ERROR_SUCCESS,
         0},
        {"security_list_right_never_granted",
         {Sid::Administrators(), std::nullopt},
         Root(),
         ACCESS_SYSTEM_SECURITY,
         ERROR_PRIVILEGE_NOT_HELD,
         0},
    };
}

class AccessCheckTest : public ::testing::TestWithParam<AccessCase> {};

// Both the error and the granted mask are compared, so a denial that leaks partial rights fails
// the test.
TEST_P(AccessCheckTest, GrantsOrDenies) {
    const AccessCase& c = GetParam();
    const AccessCheckResult result = CheckKeyAccess(c.sd, c.token, c.desired);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.granted, c.granted);
}

// gtest requires test names made only of letters, digits and underscores, and unique within the
// suite, which the case names keep.
INSTANTIATE_TEST_SUITE_P(Cases, AccessCheckTest, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// KEY_ALL_ACCESS is 0xF003F, and the generic mapping passes standard rights such as DELETE through
// unchanged.
TEST(AccessRightsTest, HaveThePlatformsValues) {
    EXPECT_EQ(KEY_READ, READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY);
    EXPECT_EQ(KEY_WRITE, READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    EXPECT_EQ(KEY_ALL_ACCESS, 0xF003Fu);
    EXPECT_EQ(MapGenericKeyAccess(GENERIC_ALL), KEY_ALL_ACCESS);
    EXPECT_EQ(MapGenericKeyAccess(GENERIC_READ | DELETE), KEY_READ | DELETE);
}

}  // namespace
}  // namespace qvx::reg
