// Security identifiers in their text form, and how Unix users map to access tokens.
#include <gtest/gtest.h>

#include "platform/registry/access_token.h"
#include "platform/registry/sid.h"

namespace qvx::reg {
namespace {

struct SidTextCase {
    const char* name;
    const char* text;
    bool valid;
    const char* formatted;  // the canonical form when valid
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const SidTextCase& c, std::ostream* os) {
    *os << c.name;
}

// Limits the table pins down: 4294967295 is the largest sub-authority accepted and one more is
// refused, fifteen sub-authorities are accepted and sixteen refused, only revision 1 passes, and a
// lower-case "s" is accepted but written back upper-case.
const SidTextCase kSidTexts[] = {
    {"everyone", "S-1-1-0", true, "S-1-1-0"},
    {"administrators", "S-1-5-32-544", true, "S-1-5-32-544"},
    {"lower_case_prefix", "s-1-5-18", true, "S-1-5-18"},
    {"authority_only", "S-1-5", true, "S-1-5"},
    {"largest_sub_authority", "S-1-5-4294967295", true, "S-1-5-4294967295"},
    {"hex_authority", "S-1-0x123456789ABC-1", true, "S-1-0x123456789ABC-1"},
    {"fifteen_sub_authorities", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15", true,
     "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"},
    {"sixteen_sub_authorities", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", false, ""},
    {"sub_authority_too_big", "S-1-5-4294967296", false, ""},
    {"revision_2", "S-2-5-18", false, ""},
    {"trailing_dash", "S-1-5-", false, ""},
    {"letters", "S-1-5-x", false, ""},
    {"negative", "S-1-5--1", false, ""},
    {"empty", "", false, ""},
};

class SidTextTest : public ::testing::TestWithParam<SidTextCase> {};

// ASSERT_EQ rather than EXPECT_EQ stops the case when Parse disagrees with the table, so the
// `sid->` below is never reached on an empty optional for a case the table calls valid.
TEST_P(SidTextTest, ParsesAndFormats) {
    const SidTextCase& c = GetParam();
    const auto sid = Sid::Parse(c.text);
    // Each row is one name for the test, the input text, whether Parse must accept it, and the
    // text ToString must give back; `formatted` is read only when `valid` is true.
    ASSERT_EQ(sid.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(sid->ToString(), c.formatted);
    }
}

// Test names come from each row's `name`, so names must be unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Texts, SidTextTest, ::testing::ValuesIn(kSidTexts),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SidTest, WellKnownIdentifiersHaveThePlatformsValues) {
    EXPECT_EQ(Sid::Everyone().ToString(), "S-1-1-0");
    EXPECT_EQ(Sid::LocalSystem().ToString(), "S-1-5-18");
    EXPECT_EQ(Sid::Administrators().ToString(), "S-1-5-32-544");
    EXPECT_EQ(Sid::Users().ToString(), "S-1-5-32-545");
    // The uid ends up as the last sub-authority (1000 gives "...-1000"), and the next line checks
    // that two uids never share a SID.
    EXPECT_EQ(Sid::ForUnixUser(1000).ToString(), "S-1-5-21-1404262561-2857911873-903825507-1000");
    EXPECT_NE(Sid::ForUnixUser(1000), Sid::ForUnixUser(1001));
}

// Uid 0 gets LocalSystem as its user instead of a ForUnixUser SID. The take-ownership privilege
// starts disabled here, although the next test shows root can enable it.
TEST(AccessTokenTest, RootIsTheSystemAccountWithAdministrators) {
    const AccessToken root = TokenForUnixUser(0);
    EXPECT_EQ(root.User(), Sid::LocalSystem());
    EXPECT_TRUE(root.IsMember(Sid::Administrators()));
    EXPECT_TRUE(root.IsMember(Sid::Everyone()));
    EXPECT_FALSE(root.PrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME));
}

TEST(AccessTokenTest, OtherUsersAreUsersAndEveryoneWithTheirOwnSid) {
    const AccessToken user = TokenForUnixUser(1000);
    EXPECT_EQ(user.User(), Sid::ForUnixUser(1000));
    EXPECT_TRUE(user.IsMember(Sid::Everyone()));
    EXPECT_TRUE(user.IsMember(Sid::Users()));
    EXPECT_FALSE(user.IsMember(Sid::Administrators()));
    EXPECT_FALSE(user.IsMember(Sid::LocalSystem()));
    EXPECT_FALSE(user.IsMember(Sid::ForUnixUser(1001)));
    EXPECT_TRUE(user.Privileges().empty());

    // The second argument adds Administrators to the groups and leaves the user SID unchanged.
    const AccessToken administrator = TokenForUnixUser(1000, true);
    EXPECT_EQ(administrator.User(), Sid::ForUnixUser(1000));
    EXPECT_TRUE(administrator.IsMember(Sid::Administrators()));
}

// SetPrivilegeEnabled returns false and changes nothing when the token does not hold the
// privilege. DisableAllPrivileges turns off those the token does hold.
TEST(AccessTokenTest, PrivilegesAreEnabledOnlyWhenHeld) {
    AccessToken root = TokenForUnixUser(0);
    EXPECT_TRUE(root.SetPrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME, true));
    EXPECT_TRUE(root.PrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME));
    root.DisableAllPrivileges();
    EXPECT_FALSE(root.PrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME));

    AccessToken user = TokenForUnixUser(1000);
    EXPECT_FALSE(user.SetPrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME, true));
    EXPECT_FALSE(user.PrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME));
}

TEST(AccessTokenTest, DisabledGroupsDoNotCount) {
    // The constructor takes the user, a list of (group, enabled) pairs and the privileges. A group
    // that is listed but marked false does not count for IsMember.
    const AccessToken token(Sid::ForUnixUser(5), {{Sid::Administrators(), false}}, {});
    EXPECT_FALSE(token.IsMember(Sid::Administrators()));
}

}  // namespace
}  // namespace qvx::reg
