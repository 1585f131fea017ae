// The access check: which key rights a security descriptor grants a token, as the platform
// decides when a key is opened or created.
#pragma once

#include "platform/registry/access_token.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/security_descriptor.h"

namespace qvx::reg {

// Replaces the generic rights by the key rights they stand for (read: KEY_READ, write:
// KEY_WRITE, execute: KEY_EXECUTE, all: KEY_ALL_ACCESS).
ACCESS_MASK MapGenericKeyAccess(ACCESS_MASK mask);

struct AccessCheckResult {
    DWORD error = ERROR_SUCCESS;
    ACCESS_MASK granted = 0;
};

// Grants `desired` (generic rights mapped; MAXIMUM_ALLOWED asks for every right the token may
// have) or fails with ERROR_ACCESS_DENIED. In order: an enabled take-ownership privilege grants
// WRITE_OWNER; the owner holds READ_CONTROL and WRITE_DAC; a null access list grants every key
// right; otherwise the entries are walked in order, skipping inherit-only ones and those whose
// SID the token lacks, and a right is decided by the first entry that names it. The security
// list is not kept, so ACCESS_SYSTEM_SECURITY is never granted (ERROR_PRIVILEGE_NOT_HELD).
AccessCheckResult CheckKeyAccess(const SecurityDescriptor& sd, const AccessToken& token,
                                 ACCESS_MASK desired);

}  // namespace qvx::reg
