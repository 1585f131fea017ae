// Security descriptors: validation and the store's text form.
#include "platform/registry/security_descriptor.h"

#include <charconv>
#include <cstdio>

namespace qvx::reg {
namespace {

std::string EncodeAce(const Ace& ace) {
    char head[32];
    // Flags and mask are printed as fixed-width lowercase hex: an allow entry with flags 0x03 and
    // mask 0x000F003F begins (A,03,000f003f,. Any type other than ACCESS_DENIED_ACE_TYPE is
    // written as A.
    std::snprintf(head, sizeof head, "(%c,%02x,%08x,",
                  ace.type == ACCESS_DENIED_ACE_TYPE ? 'D' : 'A', static_cast<unsigned>(ace.flags),
                  static_cast<unsigned>(ace.mask));
    return head + ace.sid.ToString() + ")";
}

std::optional<std::uint32_t> ParseHex(std::string_view text) {
    std::uint32_t value = 0;
    // from_chars accepts no sign, no 0x prefix and no value above 32 bits. Anything it leaves
    // unread fails the end check, so 1g and 0x1 are both rejected.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// One "(<A|D>,<flags>,<mask>,<sid>)" entry without its parentheses.
std::optional<Ace> DecodeAce(std::string_view text) {
    std::string_view fields[4];
    // The first three commas split off type, flags and mask; everything after the third comma,
    // commas included, is the SID text.
    for (int i = 0; i < 3; ++i) {
        const auto comma = text.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        fields[i] = text.substr(0, comma);
        text.remove_prefix(comma + 1);
    }
    fields[3] = text;
    Ace ace;
    if (fields[0] == "A") {
        ace.type = ACCESS_ALLOWED_ACE_TYPE;
    } else if (fields[0] == "D") {
        ace.type = ACCESS_DENIED_ACE_TYPE;
    } else {
        return std::nullopt;
    }
    const auto flags = ParseHex(fields[1]);
    const auto mask = ParseHex(fields[2]);
    const auto sid = Sid::Parse(fields[3]);
    // Flags must fit in a byte, matching the two hex digits EncodeAce writes.
    if (!flags || *flags > 0xFF || !mask || !sid) return std::nullopt;
    ace.flags = static_cast<std::uint8_t>(*flags);
    ace.mask = *mask;
    ace.sid = *sid;
    return ace;
}

std::optional<std::vector<Ace>> DecodeAcl(std::string_view text) {
    std::vector<Ace> acl;
    while (!text.empty()) {
        const auto close = text.find(')');
        // Each entry runs from its '(' to the next ')'. Text between entries or an unclosed entry
        // fails the whole ACL, and empty text decodes to an empty ACL.
        if (text[0] != '(' || close == std::string_view::npos) return std::nullopt;
        const auto ace = DecodeAce(text.substr(1, close - 1));
        if (!ace) return std::nullopt;
        acl.push_back(*ace);
        text.remove_prefix(close + 1);
    }
    return acl;
}

}  // namespace

DWORD ValidateAcl(const std::vector<Ace>& acl) {
    for (const Ace& ace : acl) {
        // Only the entry type and the inheritance flags are checked; masks and SIDs are not.
        if (ace.type != ACCESS_ALLOWED_ACE_TYPE && ace.type != ACCESS_DENIED_ACE_TYPE) {
            return ERROR_INVALID_ACL;
        }
        if ((ace.flags & ~VALID_INHERIT_FLAGS) != 0) return ERROR_INVALID_ACL;
    }
    return ERROR_SUCCESS;
}

std::string EncodeSecurity(const SecurityDescriptor& sd) {
    std::string text = "O:" + sd.owner.ToString() + ";D:";
    // A missing DACL is written as NULL, while an empty one leaves nothing after D:, so the two
    // stay distinct when decoded.
    if (!sd.dacl) return text + "NULL";
    for (const Ace& ace : *sd.dacl)
        text += EncodeAce(ace);
    return text;
}

std::optional<SecurityDescriptor> DecodeSecurity(std::string_view text) {
    // The owner is everything between O: and the first ;D:.
    const auto separator = text.find(";D:");
    if (text.substr(0, 2) != "O:" || separator == std::string_view::npos) return std::nullopt;
    const auto owner = Sid::Parse(text.substr(2, separator - 2));
    if (!owner) return std::nullopt;
    SecurityDescriptor sd;
    sd.owner = *owner;
    const std::string_view acl_text = text.substr(separator + 3);
    if (acl_text == "NULL") return sd;
    sd.dacl = DecodeAcl(acl_text);
    if (!sd.dacl) return std::nullopt;
    return sd;
}

}  // namespace qvx::reg
