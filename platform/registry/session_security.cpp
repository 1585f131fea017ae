// Sessions: reading and writing a key's security.
#include "platform/registry/access_check.h"
#include "platform/registry/session.h"

namespace qvx::reg {
namespace {

// Any bit outside these four makes both calls fail with ERROR_INVALID_PARAMETER.
constexpr SECURITY_INFORMATION kKnownParts = OWNER_SECURITY_INFORMATION |
                                             GROUP_SECURITY_INFORMATION |
                                             DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

// The rights a handle needs to read or write the named parts. The security list needs
// ACCESS_SYSTEM_SECURITY, which no handle is ever granted.
ACCESS_MASK RightsFor(SECURITY_INFORMATION what, bool write) {
    ACCESS_MASK rights = 0;
    // Example: writing OWNER and SACL asks for WRITE_OWNER and ACCESS_SYSTEM_SECURITY, so Resolve
    // refuses the whole call and the owner is not changed either.
    if (what & SACL_SECURITY_INFORMATION) rights |= ACCESS_SYSTEM_SECURITY;
    if (!write) {
        // Reading any part but the security list needs READ_CONTROL; GROUP adds nothing when
        // writing.
        if (what & ~SACL_SECURITY_INFORMATION) rights |= READ_CONTROL;
        return rights;
    }
    if (what & OWNER_SECURITY_INFORMATION) rights |= WRITE_OWNER;
    if (what & DACL_SECURITY_INFORMATION) rights |= WRITE_DAC;
    return rights;
}

// The platform lets a token make only its user, or a group it may own objects as, the owner.
bool MayOwn(const AccessToken& token, const Sid& owner) {
    // The Administrators group may be named only by a token that is a member of it; no other group
    // may become the owner.
    return owner == token.User() || (owner == Sid::Administrators() && token.IsMember(owner));
}

}  // namespace

DWORD Session::GetKeySecurity(HKEY key, SECURITY_INFORMATION what, SecurityDescriptor* sd) {
    if (sd == nullptr || (what & ~kKnownParts) != 0) return ERROR_INVALID_PARAMETER;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    return store_.Read([&](KeyTree& tree) -> DWORD {
        Target target;
        // The whole stored descriptor is copied below; what only decides the rights the handle
        // needs.
        if (const DWORD failed = Resolve(tree, key, token, RightsFor(what, false), &target, true)) {
            return failed;
        }
        *sd = target.record.security;
        return ERROR_SUCCESS;
    });
}

DWORD Session::SetKeySecurity(HKEY key, SECURITY_INFORMATION what, const SecurityDescriptor& sd) {
    if ((what & ~kKnownParts) != 0) return ERROR_INVALID_PARAMETER;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    // Validated before the store is locked; a null list has no entries to check.
    if ((what & DACL_SECURITY_INFORMATION) && sd.dacl) {
        if (const DWORD error = ValidateAcl(*sd.dacl)) return error;
    }
    return store_.Write([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, RightsFor(what, true), &target, true)) {
            return failed;
        }
        // Starting from the stored descriptor keeps every part not named in what.
        SecurityDescriptor updated = target.record.security;
        if (what & OWNER_SECURITY_INFORMATION) {
            if (!MayOwn(token, sd.owner)) return ERROR_INVALID_OWNER;
            updated.owner = sd.owner;
        }
        if (what & DACL_SECURITY_INFORMATION) {
            updated.dacl = sd.dacl;
            if (updated.dacl) {
                // Generic bits in each entry's mask are mapped to key rights before storing.
                for (Ace& ace : *updated.dacl)
                    ace.mask = MapGenericKeyAccess(ace.mask);
            }
        }
        return tree.SetSecurity(target.id, updated);
    });
}

}  // namespace qvx::reg
