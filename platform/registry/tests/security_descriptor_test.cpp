// Security descriptors: the store's text form, access-list checks and what new keys inherit.
#include <gtest/gtest.h>

#include "platform/registry/default_security.h"
#include "platform/registry/security_descriptor.h"

namespace qvx::reg {
namespace {

// The text form is "O:" with the owner SID, then ";D:" with each entry in parentheses: a type
// letter, the flags as two hex digits, the mask as eight hex digits and the SID. DecodeSecurity
// must give back an equal descriptor.
TEST(SecurityTextTest, WritesAndReadsBack) {
    const SecurityDescriptor sd{
        Sid::Administrators(),
        std::vector<Ace>{
            {ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, Sid::LocalSystem()},
            {ACCESS_DENIED_ACE_TYPE, 0, KEY_SET_VALUE, Sid::ForUnixUser(7)}}};
    const std::string text = EncodeSecurity(sd);
    EXPECT_EQ(text,
              "O:S-1-5-32-544;D:(A,02,000f003f,S-1-5-18)"
              "(D,00,00000002,S-1-5-21-1404262561-2857911873-903825507-7)");
    EXPECT_EQ(DecodeSecurity(text), sd);
}

// A missing list is written as "D:NULL" and an empty list as nothing after "D:", and each decodes
// back to its own kind.
TEST(SecurityTextTest, NullAndEmptyListsStayApart) {
    const SecurityDescriptor null_list{Sid::Everyone(), std::nullopt};
    const SecurityDescriptor empty_list{Sid::Everyone(), std::vector<Ace>{}};
    EXPECT_EQ(EncodeSecurity(null_list), "O:S-1-1-0;D:NULL");
    EXPECT_EQ(EncodeSecurity(empty_list), "O:S-1-1-0;D:");
    EXPECT_EQ(DecodeSecurity("O:S-1-1-0;D:NULL"), null_list);
    EXPECT_EQ(DecodeSecurity("O:S-1-1-0;D:"), empty_list);
}

// Covers empty text, a missing list, a bad owner, an unclosed entry, an unknown type letter,
// three-digit flags, a non-hex mask and a list that is not entries; each gives an empty optional.
TEST(SecurityTextTest, RejectsDamagedText) {
    for (const char* text :
         {"", "O:S-1-1-0", "O:X;D:", "O:S-1-1-0;D:(A,00,1,S-1-1-0", "O:S-1-1-0;D:(Q,00,1,S-1-1-0)",
          "O:S-1-1-0;D:(A,100,1,S-1-1-0)", "O:S-1-1-0;D:(A,00,zz,S-1-1-0)", "O:S-1-1-0;D:junk"}) {
        EXPECT_FALSE(DecodeSecurity(text).has_value()) << text;
    }
}

// Only allow and deny entries pass, together with any of the valid inheritance flags; another type
// or a flag outside those gives ERROR_INVALID_ACL.
TEST(AclCheckTest, AcceptsAllowAndDenyWithInheritanceFlags) {
    EXPECT_EQ(ValidateAcl({{ACCESS_DENIED_ACE_TYPE, VALID_INHERIT_FLAGS, 1, Sid::Everyone()}}),
              ERROR_SUCCESS);
    EXPECT_EQ(ValidateAcl({{2, 0, 1, Sid::Everyone()}}), ERROR_INVALID_ACL);
    EXPECT_EQ(ValidateAcl({{ACCESS_ALLOWED_ACE_TYPE, 0x20, 1, Sid::Everyone()}}),
              ERROR_INVALID_ACL);
}

// The creator becomes the owner. Entries without CONTAINER_INHERIT_ACE are dropped, including the
// OBJECT_INHERIT_ACE-only one. Those passed on gain INHERITED_ACE and lose INHERIT_ONLY_ACE. The
// NO_PROPAGATE_INHERIT_ACE entry keeps no inherit flags, so it applies to the child alone.
TEST(NewKeySecurityTest, InheritsOnlyContainerInheritEntries) {
    const Sid alice = Sid::ForUnixUser(1000);
    const SecurityDescriptor parent{
        Sid::Administrators(),
        std::vector<Ace>{
            {ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, Sid::LocalSystem()},
            {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::Everyone()},
            {ACCESS_DENIED_ACE_TYPE, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE, KEY_SET_VALUE,
             alice},
            {ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE, KEY_READ,
             Sid::Users()},
            {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE, KEY_READ, alice}}};
    const SecurityDescriptor child = NewKeySecurity(parent, TokenForUnixUser(1000));
    EXPECT_EQ(child.owner, alice);
    const std::vector<Ace> expected = {
        {ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE | INHERITED_ACE, KEY_ALL_ACCESS,
         Sid::LocalSystem()},
        {ACCESS_DENIED_ACE_TYPE, CONTAINER_INHERIT_ACE | INHERITED_ACE, KEY_SET_VALUE, alice},
        {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, KEY_READ, Sid::Users()}};
    EXPECT_EQ(child.dacl, expected);

    // The entry that stopped propagating is not passed on to a grandchild.
    const SecurityDescriptor grandchild = NewKeySecurity(child, TokenForUnixUser(1000));
    ASSERT_TRUE(grandchild.dacl.has_value());
    EXPECT_EQ(grandchild.dacl->size(), 2u);
}

// For uid 0, and for user 1000 when the second argument is true, the owner becomes Administrators
// instead of the user's own SID.
TEST(NewKeySecurityTest, AdministratorsOwnWhatTheirMembersCreate) {
    EXPECT_EQ(NewKeySecurity(RootKeySecurity(), TokenForUnixUser(0)).owner, Sid::Administrators());
    EXPECT_EQ(NewKeySecurity(RootKeySecurity(), TokenForUnixUser(1000, true)).owner,
              Sid::Administrators());
}

// An empty parent list gives full access to the creator and to LocalSystem, while a missing parent
// list leaves the child's list missing too.
TEST(NewKeySecurityTest, NothingToInheritGivesTheCreatorsDefaultList) {
    const SecurityDescriptor parent{Sid::Administrators(), std::vector<Ace>{}};
    const SecurityDescriptor child = NewKeySecurity(parent, TokenForUnixUser(1000));
    const std::vector<Ace> expected = {
        {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::ForUnixUser(1000)},
        {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::LocalSystem()}};
    EXPECT_EQ(child.dacl, expected);
    EXPECT_FALSE(
        NewKeySecurity({Sid::Everyone(), std::nullopt}, TokenForUnixUser(1000)).dacl.has_value());
}

}  // namespace
}  // namespace qvx::reg
