// A key's security: its owner and its discretionary access list of allow and deny entries with
// their inheritance flags, and the compact text form in which the store keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/registry/sid.h"

// Access-entry types and flags, with the platform's values.
inline constexpr std::uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr std::uint8_t ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr std::uint8_t OBJECT_INHERIT_ACE = 0x01;
inline constexpr std::uint8_t CONTAINER_INHERIT_ACE = 0x02;
inline constexpr std::uint8_t NO_PROPAGATE_INHERIT_ACE = 0x04;
inline constexpr std::uint8_t INHERIT_ONLY_ACE = 0x08;
inline constexpr std::uint8_t INHERITED_ACE = 0x10;
inline constexpr std::uint8_t VALID_INHERIT_FLAGS = 0x1F;

namespace qvx::reg {

struct Ace {
    std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE;
    std::uint8_t flags = 0;
    ACCESS_MASK mask = 0;
    Sid sid;
    bool operator==(const Ace&) const = default;
};

struct SecurityDescriptor {
    Sid owner;
    // nullopt is a null access list, which grants everyone every right; an empty list grants
    // nothing beyond what the owner and privileges give.
    std::optional<std::vector<Ace>> dacl;
    bool operator==(const SecurityDescriptor&) const = default;
};

// ERROR_SUCCESS, or ERROR_INVALID_ACL for an entry of another type or with unknown flags.
DWORD ValidateAcl(const std::vector<Ace>& acl);

// "O:<owner sid>;D:<entries>" where the entries are "NULL" or zero or more
// "(<A|D>,<flags hex>,<mask hex>,<sid>)". nullopt when the text is not that form.
std::string EncodeSecurity(const SecurityDescriptor& sd);
std::optional<SecurityDescriptor> DecodeSecurity(std::string_view text);

}  // namespace qvx::reg
