// The security that keys receive when nobody names one: the roots', a user's own key's, and a
// new key's, inherited from its parent.
#pragma once

#include "platform/registry/access_token.h"
#include "platform/registry/security_descriptor.h"

namespace qvx::reg {

// HKEY_LOCAL_MACHINE and HKEY_USERS: owned by Administrators; full control for Administrators
// and SYSTEM, read for Everyone and Users; every entry inherited by sub-keys.
SecurityDescriptor RootKeySecurity();

// HKEY_USERS\<sid>: owned by that user, full control for the user, SYSTEM and Administrators,
// inherited by sub-keys; nobody else has access.
SecurityDescriptor UserKeySecurity(const Sid& user);

// The owner of a key the token creates: Administrators for a member of it (as the platform makes
// administrators' objects theirs together), else the token's user.
Sid DefaultOwner(const AccessToken& token);

// A new key's security: owned by DefaultOwner(creator); its access list holds the parent's
// entries that sub-keys inherit (CONTAINER_INHERIT_ACE), marked inherited, losing their
// inheritance flags when the parent's entry says not to propagate further and their
// inherit-only flag otherwise. A parent with a null list gives a null list; one with nothing
// to inherit gives full control to the creator and SYSTEM, as the creator's default list.
SecurityDescriptor NewKeySecurity(const SecurityDescriptor& parent, const AccessToken& creator);

}  // namespace qvx::reg
