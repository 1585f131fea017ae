// The caller's access token: the user and group identifiers and the privileges that an access
// check weighs, and how a Unix user maps to one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/sid.h"

namespace qvx::reg {

inline constexpr std::string_view SE_TAKE_OWNERSHIP_NAME = "SeTakeOwnershipPrivilege";

struct TokenGroup {
    Sid sid;
    bool enabled = true;
};

struct TokenPrivilege {
    std::string name;
    bool enabled = false;
};

class AccessToken {
  public:
    AccessToken(Sid user, std::vector<TokenGroup> groups, std::vector<TokenPrivilege> privileges)
        : user_(std::move(user)), groups_(std::move(groups)), privileges_(std::move(privileges)) {}

    const Sid& User() const { return user_; }
    const std::vector<TokenGroup>& Groups() const { return groups_; }
    const std::vector<TokenPrivilege>& Privileges() const { return privileges_; }

    // True for the token's user and for each of its enabled groups.
    bool IsMember(const Sid& sid) const;
    bool PrivilegeEnabled(std::string_view name) const;
    // Enables or disables a privilege the token holds; false when it does not hold it.
    bool SetPrivilegeEnabled(std::string_view name, bool enabled);
    void DisableAllPrivileges();

  private:
    Sid user_;
    std::vector<TokenGroup> groups_;
    std::vector<TokenPrivilege> privileges_;
};

// The system account: user SYSTEM, member of Administrators and Everyone, holding the
// take-ownership privilege (disabled until asked for).
AccessToken LocalSystemToken();

// Root is the system account. Any other user is its own S-1-5-21-...-<uid> with Everyone and
// Users; an administrator of the simulated machine (see TokenForCaller) also has Administrators
// and the take-ownership privilege.
AccessToken TokenForUnixUser(std::uint32_t uid, bool administrator = false);

}  // namespace qvx::reg
