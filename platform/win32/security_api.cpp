// SIDs, access lists and descriptors in the caller's memory, and the process token whose
// privileges the registry's access checks weigh.
#include "platform/win32/security_api.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/strings.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/security_layout.h"

namespace win {
namespace {

constexpr std::size_t kSidHeader = 8;
constexpr std::size_t kMaxAllocatedSubAuthorities = 8;

// The platform's privileges and their LUIDs on the local machine.
struct PrivilegeName {
    DWORD luid;
    std::string_view name;
};
constexpr std::array<PrivilegeName, 23> kPrivileges{{
    {2, "SeCreateTokenPrivilege"},
    {3, "SeAssignPrimaryTokenPrivilege"},
    {4, "SeLockMemoryPrivilege"},
    {5, "SeIncreaseQuotaPrivilege"},
    {6, "SeMachineAccountPrivilege"},
    {7, "SeTcbPrivilege"},
    {8, "SeSecurityPrivilege"},
    {9, "SeTakeOwnershipPrivilege"},
    {10, "SeLoadDriverPrivilege"},
    {11, "SeSystemProfilePrivilege"},
    {12, "SeSystemtimePrivilege"},
    {13, "SeProfileSingleProcessPrivilege"},
    {14, "SeIncreaseBasePriorityPrivilege"},
    {15, "SeCreatePagefilePrivilege"},
    {16, "SeCreatePermanentPrivilege"},
    {17, "SeBackupPrivilege"},
    {18, "SeRestorePrivilege"},
    {19, "SeShutdownPrivilege"},
    {20, "SeDebugPrivilege"},
    {21, "SeAuditPrivilege"},
    {22, "SeSystemEnvironmentPrivilege"},
    {23, "SeChangeNotifyPrivilege"},
    {24, "SeRemoteShutdownPrivilege"},
}};

const PrivilegeName* PrivilegeByLuid(const LUID& luid) {
    if (luid.HighPart != 0) return nullptr;
    for (const PrivilegeName& privilege : kPrivileges) {
        if (privilege.luid == luid.LowPart) return &privilege;
    }
    return nullptr;
}

// A handle to the process's token. The token itself lives in the process's registry session,
// so that a change through any handle is what the process's next registry call acts with.
class TokenObject : public KernelObject {
  public:
    TokenObject(Process& process, ACCESS_MASK granted) : process_(process), granted_(granted) {}
    Process& process() const { return process_; }
    ACCESS_MASK granted() const { return granted_; }

  private:
    Process& process_;
    ACCESS_MASK granted_;
};

// Adjustments read the session's token, change a copy and set it back: one lock over all of
// them keeps two threads from losing each other's change.
std::mutex& AdjustMutex() {
    static std::mutex mutex;
    return mutex;
}

// Where the next entry of an access list goes: after the last of its AceCount entries.
BOOL AclEnd(PACL acl, std::size_t* end) {
    auto* bytes = reinterpret_cast<BYTE*>(acl);
    std::size_t at = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER ace;
        if (at + sizeof(ace) > acl->AclSize) return Fail(ERROR_INVALID_ACL);
        std::memcpy(&ace, bytes + at, sizeof(ace));
        if (ace.AceSize < sizeof(ace) || at + ace.AceSize > acl->AclSize) {
            return Fail(ERROR_INVALID_ACL);
        }
        at += ace.AceSize;
    }
    *end = at;
    return TRUE;
}

BOOL AddAce(PACL acl, DWORD revision, BYTE type, DWORD flags, ACCESS_MASK mask, PSID sid) {
    if (acl == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (revision != ACL_REVISION && revision != ACL_REVISION_DS) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & ~DWORD{VALID_INHERIT_FLAGS}) != 0) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsValidSid(sid)) return Fail(ERROR_INVALID_SID);
    std::size_t end = 0;
    if (!AclEnd(acl, &end)) return FALSE;
    const DWORD sid_length = GetLengthSid(sid);
    const std::size_t ace_size = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + sid_length;
    if (end + ace_size > acl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
    auto* at = reinterpret_cast<BYTE*>(acl) + end;
    const ACE_HEADER header{type, static_cast<BYTE>(flags), static_cast<WORD>(ace_size)};
    std::memcpy(at, &header, sizeof(header));
    std::memcpy(at + sizeof(header), &mask, sizeof(mask));
    std::memcpy(at + sizeof(header) + sizeof(mask), sid, sid_length);
    ++acl->AceCount;
    return TRUE;
}

// The absolute descriptor behind `sd`; FALSE (ERROR_INVALID_SECURITY_DESCR) for a
// self-relative one, which cannot take pointers.
BOOL AbsoluteDescriptor(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR** absolute) {
    if (sd == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    auto* descriptor = static_cast<SECURITY_DESCRIPTOR*>(sd);
    if (descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
    if (descriptor->Control & SE_SELF_RELATIVE) return Fail(ERROR_INVALID_SECURITY_DESCR);
    *absolute = descriptor;
    return TRUE;
}

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                              DWORD sub6, DWORD sub7, PSID* sid) {
    if (authority == nullptr || sid == nullptr || count > kMaxAllocatedSubAuthorities) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::array<DWORD, kMaxAllocatedSubAuthorities> subs{sub0, sub1, sub2, sub3,
                                                              sub4, sub5, sub6, sub7};
    auto* bytes = new BYTE[GetSidLengthRequired(count)];
    bytes[0] = SID_REVISION;
    bytes[1] = count;
    std::memcpy(bytes + 2, authority->Value, sizeof(authority->Value));
    std::memcpy(bytes + kSidHeader, subs.data(), sizeof(DWORD) * count);
    *sid = bytes;
    return TRUE;
}

PSID FreeSid(PSID sid) {
    delete[] static_cast<BYTE*>(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid) {
    return layout::ReadSid(sid) ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID sid) {
    if (!IsValidSid(sid)) return 0;
    return GetSidLengthRequired(static_cast<const BYTE*>(sid)[1]);
}

DWORD GetSidLengthRequired(BYTE count) {
    return static_cast<DWORD>(kSidHeader + sizeof(DWORD) * count);
}

BOOL EqualSid(PSID sid1, PSID sid2) {
    const auto first = layout::ReadSid(sid1);
    const auto second = layout::ReadSid(sid2);
    if (!first || !second) return Fail(ERROR_INVALID_SID);
    SetLastError(ERROR_SUCCESS);
    return *first == *second ? TRUE : FALSE;
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    if (acl == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (length < sizeof(ACL)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if ((revision != ACL_REVISION && revision != ACL_REVISION_DS) || length > 0xFFFF) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(length), 0, 0};
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
    return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid) {
    return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
    return AddAce(acl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
    if (sd == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
    *static_cast<SECURITY_DESCRIPTOR*>(sd) = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION};
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted) {
    SECURITY_DESCRIPTOR* absolute = nullptr;
    if (!AbsoluteDescriptor(sd, &absolute)) return FALSE;
    absolute->Control &= ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    absolute->Dacl = nullptr;
    if (present) {
        absolute->Control |= SE_DACL_PRESENT;
        absolute->Dacl = dacl;
        if (defaulted) absolute->Control |= SE_DACL_DEFAULTED;
    }
    return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
    SECURITY_DESCRIPTOR* absolute = nullptr;
    if (!AbsoluteDescriptor(sd, &absolute)) return FALSE;
    absolute->Owner = owner;
    absolute->Control &= ~SE_OWNER_DEFAULTED;
    if (defaulted) absolute->Control |= SE_OWNER_DEFAULTED;
    return TRUE;
}

// Both read the absolute or the self-relative form; a self-relative part is a pointer into the
// caller's buffer.
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL* present, PACL* dacl,
                               BOOL* defaulted) {
    if (sd == nullptr || present == nullptr || dacl == nullptr || defaulted == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    auto* bytes = static_cast<BYTE*>(sd);
    const auto* absolute = static_cast<const SECURITY_DESCRIPTOR*>(sd);
    if (absolute->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
    *present = (absolute->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *defaulted = (absolute->Control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    *dacl = nullptr;
    if (!*present) return TRUE;
    if (absolute->Control & SE_SELF_RELATIVE) {
        const auto* relative = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(sd);
        if (relative->Dacl != 0) *dacl = reinterpret_cast<PACL>(bytes + relative->Dacl);
    } else {
        *dacl = absolute->Dacl;
    }
    return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, BOOL* defaulted) {
    if (sd == nullptr || owner == nullptr || defaulted == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    auto* bytes = static_cast<BYTE*>(sd);
    const auto* absolute = static_cast<const SECURITY_DESCRIPTOR*>(sd);
    if (absolute->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
    *defaulted = (absolute->Control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
    if (absolute->Control & SE_SELF_RELATIVE) {
        const auto* relative = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(sd);
        *owner = relative->Owner != 0 ? bytes + relative->Owner : nullptr;
    } else {
        *owner = absolute->Owner;
    }
    return TRUE;
}

BOOL OpenProcessToken(HANDLE process, ACCESS_MASK desired, HANDLE* token) {
    if (token == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    Process& current = Process::Current();
    if (!IsNtFlavour(current.flavour())) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (process != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
    // Generic rights stand for the token's own, as the platform maps them; a process may do
    // everything with its own token.
    constexpr ACCESS_MASK kTokenAll = 0x000F01FF;
    ACCESS_MASK granted =
        desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (desired & GENERIC_READ) granted |= READ_CONTROL | TOKEN_QUERY;
    if (desired & GENERIC_WRITE)
        granted |=
            READ_CONTROL | TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT;
    if (desired & GENERIC_EXECUTE) granted |= READ_CONTROL | TOKEN_IMPERSONATE;
    if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) granted |= kTokenAll;
    *token = current.AddHandle(std::make_shared<TokenObject>(current, granted));
    return TRUE;
}

BOOL LookupPrivilegeValue(const char* system_name, const char* name, LUID* luid) {
    if (name == nullptr || luid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (system_name != nullptr && *system_name != '\0') return Fail(RPC_S_SERVER_UNAVAILABLE);
    for (const PrivilegeName& privilege : kPrivileges) {
        if (qvx::EqualsNoCase(privilege.name, name)) {
            *luid = LUID{privilege.luid, 0};
            return TRUE;
        }
    }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

// The previous state lists the privileges whose state this call changed, with their old
// attributes; a buffer too small for it fails the call before anything changes.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, const TOKEN_PRIVILEGES* new_state,
                           DWORD buffer_length, TOKEN_PRIVILEGES* previous_state,
                           DWORD* return_length) {
    const auto object = Process::Current().Object<TokenObject>(token);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (!(object->granted() & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED);
    if (previous_state != nullptr && !(object->granted() & TOKEN_QUERY)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!disable_all && new_state == nullptr) return Fail(ERROR_INVALID_PARAMETER);

    const std::lock_guard lock(AdjustMutex());
    qvx::reg::Session& session = object->process().registry();
    qvx::reg::AccessToken adjusted = session.Token();
    std::vector<LUID_AND_ATTRIBUTES> changed;
    bool all_assigned = true;
    const auto set = [&](const PrivilegeName& privilege, bool enable) {
        const bool was = adjusted.PrivilegeEnabled(privilege.name);
        if (!adjusted.SetPrivilegeEnabled(privilege.name, enable)) {
            all_assigned = false;
        } else if (was != enable) {
            changed.push_back({LUID{privilege.luid, 0}, was ? SE_PRIVILEGE_ENABLED : 0u});
        }
    };
    if (disable_all) {
        for (const PrivilegeName& privilege : kPrivileges)
            if (adjusted.PrivilegeEnabled(privilege.name)) set(privilege, false);
    } else {
        for (DWORD i = 0; i < new_state->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& entry = new_state->Privileges[i];
            const PrivilegeName* privilege = PrivilegeByLuid(entry.Luid);
            if (privilege == nullptr) {
                all_assigned = false;
                continue;
            }
            set(*privilege, (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0);
        }
    }
    if (previous_state != nullptr) {
        const auto needed =
            static_cast<DWORD>(sizeof(DWORD) + sizeof(LUID_AND_ATTRIBUTES) * changed.size());
        if (return_length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        *return_length = needed;
        if (buffer_length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
        previous_state->PrivilegeCount = static_cast<DWORD>(changed.size());
        if (!changed.empty()) {
            std::memcpy(previous_state->Privileges, changed.data(),
                        sizeof(LUID_AND_ATTRIBUTES) * changed.size());
        }
    }
    session.SetToken(std::move(adjusted));
    SetLastError(all_assigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

}  // namespace win
