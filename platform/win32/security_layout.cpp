// Reading and writing the platform's security layouts. Fields are copied with memcpy: a
// self-relative descriptor's parts sit at offsets in a byte buffer.
#include "platform/win32/security_layout.h"

#include <cstddef>
#include <cstring>

namespace win::layout {
namespace {

template <class T>
T Load(const BYTE* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
void Append(std::vector<BYTE>* bytes, const T& value) {
    const auto* raw = reinterpret_cast<const BYTE*>(&value);
    bytes->insert(bytes->end(), raw, raw + sizeof(T));
}

constexpr std::size_t kSidHeader = 8;  // revision, count, authority
constexpr std::size_t kAceHeader = 8;  // ACE_HEADER and the mask

}  // namespace

std::optional<qvx::reg::Sid> ReadSid(const void* sid) {
    if (sid == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(sid);
    const BYTE count = bytes[1];
    if (bytes[0] != SID_REVISION || count > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
    std::uint64_t authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = (authority << 8) | bytes[i];
    std::vector<std::uint32_t> subs(count);
    for (BYTE i = 0; i < count; ++i)
        subs[i] = Load<DWORD>(bytes + kSidHeader + 4 * i);
    return qvx::reg::Sid(authority, std::move(subs));
}

std::vector<BYTE> SidBytes(const qvx::reg::Sid& sid) {
    std::vector<BYTE> bytes{SID_REVISION, static_cast<BYTE>(sid.SubAuthorities().size())};
    for (int shift = 40; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<BYTE>(sid.Authority() >> shift));
    for (const std::uint32_t sub : sid.SubAuthorities())
        Append(&bytes, sub);
    return bytes;
}

DWORD ReadAcl(const ACL* acl, std::vector<qvx::reg::Ace>* aces) {
    const auto* bytes = reinterpret_cast<const BYTE*>(acl);
    const ACL header = Load<ACL>(bytes);
    if ((header.AclRevision != ACL_REVISION && header.AclRevision != ACL_REVISION_DS) ||
        header.AclSize < sizeof(ACL)) {
        return ERROR_INVALID_ACL;
    }
    aces->clear();
    std::size_t at = sizeof(ACL);
    for (WORD i = 0; i < header.AceCount; ++i) {
        if (at + kAceHeader + kSidHeader > header.AclSize) return ERROR_INVALID_ACL;
        const ACE_HEADER ace = Load<ACE_HEADER>(bytes + at);
        if (ace.AceSize < kAceHeader + kSidHeader || at + ace.AceSize > header.AclSize) {
            return ERROR_INVALID_ACL;
        }
        if (ace.AceType != ACCESS_ALLOWED_ACE_TYPE && ace.AceType != ACCESS_DENIED_ACE_TYPE) {
            return ERROR_INVALID_ACL;
        }
        // The identifier's length (from its count) must fit the entry before it is read.
        const BYTE* sid_bytes = bytes + at + kAceHeader;
        if (kAceHeader + kSidHeader + 4 * std::size_t{sid_bytes[1]} > ace.AceSize) {
            return ERROR_INVALID_ACL;
        }
        const auto sid = ReadSid(sid_bytes);
        if (!sid) return ERROR_INVALID_ACL;
        aces->push_back({ace.AceType, ace.AceFlags, Load<ACCESS_MASK>(bytes + at + 4), *sid});
        at += ace.AceSize;
    }
    return qvx::reg::ValidateAcl(*aces);
}

DWORD ReadDescriptor(const void* sd, qvx::reg::SecurityDescriptor* result,
                     SECURITY_INFORMATION* what) {
    if (sd == nullptr) return ERROR_INVALID_SECURITY_DESCR;
    const auto* bytes = static_cast<const BYTE*>(sd);
    const auto control = Load<SECURITY_DESCRIPTOR_CONTROL>(bytes + 2);
    if (bytes[0] != SECURITY_DESCRIPTOR_REVISION) return ERROR_INVALID_SECURITY_DESCR;
    const void* owner = nullptr;
    const ACL* dacl = nullptr;
    if (control & SE_SELF_RELATIVE) {
        const auto relative = Load<SECURITY_DESCRIPTOR_RELATIVE>(bytes);
        if (relative.Owner != 0) owner = bytes + relative.Owner;
        if (relative.Dacl != 0) dacl = reinterpret_cast<const ACL*>(bytes + relative.Dacl);
    } else {
        const auto absolute = Load<SECURITY_DESCRIPTOR>(bytes);
        owner = absolute.Owner;
        dacl = absolute.Dacl;
    }
    *what = 0;
    *result = {};
    if (owner != nullptr) {
        const auto sid = ReadSid(owner);
        if (!sid) return ERROR_INVALID_SID;
        result->owner = *sid;
        *what |= OWNER_SECURITY_INFORMATION;
    }
    if (control & SE_DACL_PRESENT) {
        *what |= DACL_SECURITY_INFORMATION;
        if (dacl != nullptr) {
            if (const DWORD error = ReadAcl(dacl, &result->dacl.emplace())) return error;
        }
    }
    return ERROR_SUCCESS;
}

std::vector<BYTE> SelfRelativeBytes(const qvx::reg::SecurityDescriptor& sd,
                                    SECURITY_INFORMATION what) {
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_SELF_RELATIVE;
    std::vector<BYTE> body;
    const auto offset = [&] { return static_cast<DWORD>(sizeof(header) + body.size()); };
    if (what & OWNER_SECURITY_INFORMATION) {
        header.Owner = offset();
        const auto sid = SidBytes(sd.owner);
        body.insert(body.end(), sid.begin(), sid.end());
    }
    if (what & DACL_SECURITY_INFORMATION) {
        header.Control |= SE_DACL_PRESENT;
        if (sd.dacl) {
            header.Dacl = offset();
            std::vector<BYTE> entries;
            for (const qvx::reg::Ace& ace : *sd.dacl) {
                const auto sid = SidBytes(ace.sid);
                Append(&entries,
                       ACE_HEADER{ace.type, ace.flags, static_cast<WORD>(kAceHeader + sid.size())});
                Append(&entries, ace.mask);
                entries.insert(entries.end(), sid.begin(), sid.end());
            }
            Append(&body, ACL{ACL_REVISION, 0, static_cast<WORD>(sizeof(ACL) + entries.size()),
                              static_cast<WORD>(sd.dacl->size()), 0});
            body.insert(body.end(), entries.begin(), entries.end());
        }
    }
    std::vector<BYTE> bytes;
    Append(&bytes, header);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace win::layout
