// Security identifiers and their text form.
#include "platform/registry/sid.h"

#include <charconv>
#include <cstdio>

namespace qvx::reg {
namespace {

// The three numbers that stand for the simulated machine in its users' identifiers, as a
// machine's domain part does on the platform.
constexpr std::uint32_t kMachine1 = 1404262561;
constexpr std::uint32_t kMachine2 = 2857911873;
constexpr std::uint32_t kMachine3 = 903825507;

// Reads one unsigned number (decimal, or 0x-hexadecimal when allowed) up to the next '-'.
std::optional<std::uint64_t> ReadNumber(std::string_view& text, bool allow_hex) {
    int base = 10;
    // Hexadecimal needs at least one digit after the prefix; "0x" alone is read in decimal as 0,
    // leaving "x" for the caller to reject.
    if (allow_hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars rejects a sign and a value beyond 64 bits; end == data means no digit was read,
    // as for empty text.
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

}  // namespace

Sid Sid::Everyone() {
    return Sid(1, {0});
}
Sid Sid::LocalSystem() {
    return Sid(5, {18});
}
Sid Sid::Administrators() {
    return Sid(5, {32, 544});
}
Sid Sid::Users() {
    return Sid(5, {32, 545});
}
Sid Sid::ForUnixUser(std::uint32_t uid) {
    return Sid(5, {21, kMachine1, kMachine2, kMachine3, uid});
}

std::optional<Sid> Sid::Parse(std::string_view text) {
    // Example: "S-1-5-32-544" passes this check and yields authority 5, then sub-authorities 32
    // and 544, the identifier Administrators() builds.
    if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text.substr(1, 3) != "-1-") {
        return std::nullopt;
    }
    text.remove_prefix(4);
    const auto authority = ReadNumber(text, true);
    // The authority alone may be written in hexadecimal, and it must not exceed kMaxAuthority.
    if (!authority || *authority > kMaxAuthority) return std::nullopt;
    std::vector<std::uint32_t> subs;
    while (!text.empty()) {
        // Every further number must follow a '-', and at most kMaxSubAuthorities are read;
        // trailing text or one more number fails the whole parse.
        if (text[0] != '-' || subs.size() == kMaxSubAuthorities) return std::nullopt;
        text.remove_prefix(1);
        const auto sub = ReadNumber(text, false);
        // Read as 64 bits, so a sub-authority beyond 32 bits is refused here rather than
        // truncated.
        if (!sub || *sub > UINT32_MAX) return std::nullopt;
        subs.push_back(static_cast<std::uint32_t>(*sub));
    }
    return Sid(*authority, std::move(subs));
}

std::string Sid::ToString() const {
    std::string text = "S-1-";
    // Authorities of 2^32 and up are written as 12 hexadecimal digits, which Parse accepts back;
    // for example, 2^32 becomes 0x000100000000.
    if (authority_ >= (std::uint64_t{1} << 32)) {
        char buffer[20];
        std::snprintf(buffer, sizeof buffer, "0x%012llX",
                      static_cast<unsigned long long>(authority_));
        text += buffer;
    } else {
        text += std::to_string(authority_);
    }
    for (const std::uint32_t sub : sub_authorities_) {
        text += '-';
        text += std::to_string(sub);
    }
    return text;
}

}  // namespace qvx::reg
