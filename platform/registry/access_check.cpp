// The key access check.
#include "platform/registry/access_check.h"

namespace qvx::reg {

ACCESS_MASK MapGenericKeyAccess(ACCESS_MASK mask) {
    // Generic bits are removed and replaced by their key meanings; specific and standard bits pass
    // through unchanged.
    ACCESS_MASK mapped = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (mask & GENERIC_READ) mapped |= KEY_READ;
    if (mask & GENERIC_WRITE) mapped |= KEY_WRITE;
    if (mask & GENERIC_EXECUTE) mapped |= KEY_EXECUTE;
    if (mask & GENERIC_ALL) mapped |= KEY_ALL_ACCESS;
    return mapped;
}

AccessCheckResult CheckKeyAccess(const SecurityDescriptor& sd, const AccessToken& token,
                                 ACCESS_MASK desired) {
    desired = MapGenericKeyAccess(desired);
    const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
    desired &= ~MAXIMUM_ALLOWED;
    // No token here can be granted ACCESS_SYSTEM_SECURITY, so asking for it fails outright.
    if (desired & ACCESS_SYSTEM_SECURITY) return {ERROR_PRIVILEGE_NOT_HELD, 0};

    ACCESS_MASK granted = 0;
    ACCESS_MASK denied = 0;
    if (token.PrivilegeEnabled(SE_TAKE_OWNERSHIP_NAME)) granted |= WRITE_OWNER;
    // The owner gets READ_CONTROL and WRITE_DAC whatever the DACL says.
    if (token.IsMember(sd.owner)) granted |= READ_CONTROL | WRITE_DAC;
    if (!sd.dacl) {
        granted |= KEY_ALL_ACCESS;
    } else {
        for (const Ace& ace : *sd.dacl) {
            // Inherit-only entries apply to child keys, not to this one.
            if ((ace.flags & INHERIT_ONLY_ACE) || !token.IsMember(ace.sid)) continue;
            const ACCESS_MASK mask = MapGenericKeyAccess(ace.mask);
            if (ace.type == ACCESS_ALLOWED_ACE_TYPE) {
                // Entries apply in order: a bit an earlier entry denied is never granted, and one
                // already granted is never denied; deny KEY_SET_VALUE then allow KEY_WRITE leaves
                // KEY_SET_VALUE out.
                granted |= mask & ~denied;
            } else {
                denied |= mask & ~granted;
            }
        }
    }
    // A single desired bit not granted fails the whole request.
    if ((desired & ~granted) != 0) return {ERROR_ACCESS_DENIED, 0};
    if (maximum) {
        // With MAXIMUM_ALLOWED the result is every granted bit, failing only when none is granted.
        if (granted == 0) return {ERROR_ACCESS_DENIED, 0};
        return {ERROR_SUCCESS, granted};
    }
    return {ERROR_SUCCESS, desired};
}

}  // namespace qvx::reg
