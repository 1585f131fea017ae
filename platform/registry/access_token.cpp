// Access tokens and the mapping of Unix users to them.
#include "platform/registry/access_token.h"

#include <algorithm>

namespace qvx::reg {

// The user SID matches without any enabled flag, so only group memberships can be switched off.
bool AccessToken::IsMember(const Sid& sid) const {
    if (sid == user_) return true;
    return std::any_of(groups_.begin(), groups_.end(),
                       [&](const TokenGroup& group) { return group.enabled && group.sid == sid; });
}

// A privilege the token holds but has left disabled counts as absent here, so it grants nothing in
// an access check until SetPrivilegeEnabled turns it on.
bool AccessToken::PrivilegeEnabled(std::string_view name) const {
    return std::any_of(privileges_.begin(), privileges_.end(),
                       [&](const TokenPrivilege& p) { return p.enabled && p.name == name; });
}

// Names are compared exactly, and the loop stops at the first match.
bool AccessToken::SetPrivilegeEnabled(std::string_view name, bool enabled) {
    for (TokenPrivilege& privilege : privileges_) {
        if (privilege.name == name) {
            privilege.enabled = enabled;
            return true;
        }
    }
    return false;
}

void AccessToken::DisableAllPrivileges() {
    for (TokenPrivilege& privilege : privileges_)
        privilege.enabled = false;
}

// TokenGroup defaults to enabled and TokenPrivilege to disabled, so both groups count at once
// while take-ownership stays off.
AccessToken LocalSystemToken() {
    return AccessToken(Sid::LocalSystem(), {{Sid::Administrators()}, {Sid::Everyone()}},
                       {{std::string(SE_TAKE_OWNERSHIP_NAME)}});
}

AccessToken TokenForUnixUser(std::uint32_t uid, bool administrator) {
    // Root gets the system token whatever `administrator` says.
    if (uid == 0) return LocalSystemToken();
    std::vector<TokenGroup> groups = {{Sid::Everyone()}, {Sid::Users()}};
    std::vector<TokenPrivilege> privileges;
    // A non-administrator holds no privileges at all, so SetPrivilegeEnabled on its token always
    // returns false.
    if (administrator) {
        groups.push_back({Sid::Administrators()});
        privileges.push_back({std::string(SE_TAKE_OWNERSHIP_NAME)});
    }
    return AccessToken(Sid::ForUnixUser(uid), std::move(groups), std::move(privileges));
}

}  // namespace qvx::reg
