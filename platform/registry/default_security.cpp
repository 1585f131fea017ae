// Default security of roots, user keys and new keys.
#include "platform/registry/default_security.h"

namespace qvx::reg {

SecurityDescriptor RootKeySecurity() {
    // CONTAINER_INHERIT_ACE without INHERIT_ONLY_ACE makes each entry apply to the root itself as
    // well as pass to every new sub-key through NewKeySecurity.
    constexpr std::uint8_t kInherit = CONTAINER_INHERIT_ACE;
    return {
        Sid::Administrators(),
        std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::Administrators()},
                         {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::LocalSystem()},
                         {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_READ, Sid::Everyone()},
                         {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_READ, Sid::Users()}}};
}

SecurityDescriptor UserKeySecurity(const Sid& user) {
    constexpr std::uint8_t kInherit = CONTAINER_INHERIT_ACE;
    // The user, not Administrators, owns this key, so the user holds READ_CONTROL and WRITE_DAC on
    // it even after changing its entries.
    return {user, std::vector<Ace>{
                      {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, user},
                      {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::LocalSystem()},
                      {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, Sid::Administrators()}}};
}

Sid DefaultOwner(const AccessToken& token) {
    // For example, an administrator from TokenForUnixUser(uid, true) and root's LocalSystemToken
    // both hold Administrators, so their new keys are owned by Administrators.
    return token.IsMember(Sid::Administrators()) ? Sid::Administrators() : token.User();
}

SecurityDescriptor NewKeySecurity(const SecurityDescriptor& parent, const AccessToken& creator) {
    SecurityDescriptor sd{DefaultOwner(creator), std::nullopt};
    // A null parent list means every key right for everyone, and the child keeps that.
    if (!parent.dacl) return sd;
    std::vector<Ace> inherited;
    for (const Ace& ace : *parent.dacl) {
        if (!(ace.flags & CONTAINER_INHERIT_ACE)) continue;
        Ace child = ace;
        // For example, a parent entry flagged CONTAINER_INHERIT|NO_PROPAGATE becomes INHERITED
        // only, so grandchildren get nothing from it; CONTAINER_INHERIT|INHERIT_ONLY becomes
        // CONTAINER_INHERIT|INHERITED, applying to the child and passing on.
        if (ace.flags & NO_PROPAGATE_INHERIT_ACE) {
            child.flags = INHERITED_ACE;
        } else {
            child.flags =
                static_cast<std::uint8_t>((ace.flags & ~INHERIT_ONLY_ACE) | INHERITED_ACE);
        }
        inherited.push_back(child);
    }
    if (inherited.empty()) {
        // Flags 0 keep these defaults from passing to the new key's own sub-keys.
        inherited = {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, creator.User()},
                     {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, Sid::LocalSystem()}};
    }
    sd.dacl = std::move(inherited);
    return sd;
}

}  // namespace qvx::reg
