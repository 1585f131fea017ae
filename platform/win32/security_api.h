// Security identifiers, access lists, security descriptors and the process token, in the
// platform's shapes: a SID, an ACL and a self-relative descriptor are the platform's byte
// layouts in the caller's memory, so that sizes worked out with sizeof and GetLengthSid hold.
// Keys take them through the registry calls (RegCreateKeyEx, RegSetKeySecurity, ...).
#pragma once

#include "platform/registry/registry_types.h"
#include "platform/registry/security_descriptor.h"
#include "platform/win32/win_types.h"

// Security identifiers: revision 1, up to 15 sub-authorities after a 48-bit authority kept
// big-endian.
struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];  // SubAuthorityCount of them
};
using PSID = void*;

inline constexpr BYTE SID_REVISION = 1;
inline constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NULL_SID_AUTHORITY = {{0, 0, 0, 0, 0, 0}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
inline constexpr DWORD SECURITY_WORLD_RID = 0;          // S-1-1-0 Everyone
inline constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;  // S-1-5-18 the system account
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;  // S-1-5-32-544 Administrators
inline constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;   // S-1-5-32-545 Users

// Access lists: an 8-byte header in a buffer of AclSize bytes, followed by AceCount entries.
// An allow entry is its header, its mask and its SID from SidStart on.
struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;
struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};
struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};
struct ACCESS_DENIED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};
static_assert(sizeof(SID) == 12 && sizeof(ACL) == 8 && sizeof(ACCESS_ALLOWED_ACE) == 12);

inline constexpr DWORD ACL_REVISION = 2;
inline constexpr DWORD ACL_REVISION_DS = 4;

// Security descriptors. The absolute form holds pointers; the self-relative form (what
// RegGetKeySecurity writes) holds offsets from its start and has SE_SELF_RELATIVE set.
using SECURITY_DESCRIPTOR_CONTROL = WORD;
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
struct SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
};
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);
using PSECURITY_DESCRIPTOR = void*;

inline constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
inline constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_OWNER_DEFAULTED = 0x0001;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_GROUP_DEFAULTED = 0x0002;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PRESENT = 0x0004;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_DEFAULTED = 0x0008;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_PRESENT = 0x0010;
inline constexpr SECURITY_DESCRIPTOR_CONTROL SE_SELF_RELATIVE = 0x8000;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    PSECURITY_DESCRIPTOR lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// Tokens and privileges.
struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];  // PrivilegeCount of them
};
static_assert(sizeof(LUID_AND_ATTRIBUTES) == 12 && sizeof(TOKEN_PRIVILEGES) == 16);

inline constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x00000001;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;

inline constexpr ACCESS_MASK TOKEN_ASSIGN_PRIMARY = 0x0001;
inline constexpr ACCESS_MASK TOKEN_DUPLICATE = 0x0002;
inline constexpr ACCESS_MASK TOKEN_IMPERSONATE = 0x0004;
inline constexpr ACCESS_MASK TOKEN_QUERY = 0x0008;
inline constexpr ACCESS_MASK TOKEN_QUERY_SOURCE = 0x0010;
inline constexpr ACCESS_MASK TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr ACCESS_MASK TOKEN_ADJUST_GROUPS = 0x0040;
inline constexpr ACCESS_MASK TOKEN_ADJUST_DEFAULT = 0x0080;

namespace win {

inline constexpr char SE_TAKE_OWNERSHIP_NAME[] = "SeTakeOwnershipPrivilege";

// SIDs. AllocateAndInitializeSid takes `count` (at most 8) of the eight sub-authorities and
// returns a SID that FreeSid releases (FreeSid gives back nullptr, as the platform does).
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                              DWORD sub6, DWORD sub7, PSID* sid);
PSID FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
// 8 + 4 bytes per sub-authority; 0 for an invalid SID.
DWORD GetLengthSid(PSID sid);
DWORD GetSidLengthRequired(BYTE count);
// FALSE with ERROR_SUCCESS when both are valid and differ.
BOOL EqualSid(PSID sid1, PSID sid2);

// Access lists in the caller's buffer of `length` bytes. Entries are appended; one that does not
// fit fails with ERROR_ALLOTTED_SPACE_EXCEEDED. The Ex form takes the inheritance flags
// (CONTAINER_INHERIT_ACE, OBJECT_INHERIT_ACE, NO_PROPAGATE_INHERIT_ACE, INHERIT_ONLY_ACE).
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid);
BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);

// Security descriptors: an absolute one is set up field by field; both forms can be read.
// The descriptor keeps the caller's pointers (owner, access list), as on the platform.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL* present, PACL* dacl, BOOL* defaulted);
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, BOOL* defaulted);

// The process token: a handle to the calling process's token (only GetCurrentProcess() names a
// process here). Adjusting its privileges changes what the process's later registry calls may
// do. LookupPrivilegeValue knows the platform's privilege names and LUIDs (local machine only).
BOOL OpenProcessToken(HANDLE process, ACCESS_MASK desired, HANDLE* token);
BOOL LookupPrivilegeValue(const char* system_name, const char* name, LUID* luid);
// TRUE with ERROR_NOT_ALL_ASSIGNED as last error when the token lacks one of the privileges
// (those it holds are still set); TRUE with ERROR_SUCCESS when all were set.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, const TOKEN_PRIVILEGES* new_state,
                           DWORD buffer_length, TOKEN_PRIVILEGES* previous_state,
                           DWORD* return_length);

}  // namespace win
