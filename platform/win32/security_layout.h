// The platform's byte layouts of SIDs, access lists and security descriptors, read into the
// store's own types and written back: the edge between a caller's buffers and the store.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/registry/security_descriptor.h"
#include "platform/registry/sid.h"
#include "platform/win32/security_api.h"

namespace win::layout {

// nullopt unless `sid` points at a revision-1 SID with at most 15 sub-authorities.
std::optional<qvx::reg::Sid> ReadSid(const void* sid);
std::vector<BYTE> SidBytes(const qvx::reg::Sid& sid);

// The entries of an access list; ERROR_INVALID_ACL for a malformed list or an entry that is
// neither an allow nor a deny entry.
DWORD ReadAcl(const ACL* acl, std::vector<qvx::reg::Ace>* aces);

// The parts of a descriptor (absolute or self-relative) that it carries: `what` receives
// OWNER_SECURITY_INFORMATION when it names an owner and DACL_SECURITY_INFORMATION when its
// access list is present (a present null list is a null list). ERROR_INVALID_SECURITY_DESCR
// for a descriptor of another revision, ERROR_INVALID_SID or ERROR_INVALID_ACL for bad parts.
DWORD ReadDescriptor(const void* sd, qvx::reg::SecurityDescriptor* result,
                     SECURITY_INFORMATION* what);

// The self-relative form holding the parts that `what` names (the store keeps no group or
// security list): the 20-byte header, then the owner, then the access list.
std::vector<BYTE> SelfRelativeBytes(const qvx::reg::SecurityDescriptor& sd,
                                    SECURITY_INFORMATION what);

}  // namespace win::layout
