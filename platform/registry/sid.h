// Security identifiers: the well-known accounts and groups the store's access lists name, the
// per-user identifiers of Unix users, and the "S-1-..." text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::reg {

class Sid {
  public:
    static constexpr std::size_t kMaxSubAuthorities = 15;
    static constexpr std::uint64_t kMaxAuthority = (std::uint64_t{1} << 48) - 1;

    // The null SID S-1-0-0.
    Sid() : Sid(0, {0}) {}
    Sid(std::uint64_t authority, std::vector<std::uint32_t> sub_authorities)
        : authority_(authority), sub_authorities_(std::move(sub_authorities)) {}

    static Sid Everyone();        // S-1-1-0
    static Sid LocalSystem();     // S-1-5-18
    static Sid Administrators();  // S-1-5-32-544
    static Sid Users();           // S-1-5-32-545
    // S-1-5-21-<the simulated machine's three fixed numbers>-<uid>.
    static Sid ForUnixUser(std::uint32_t uid);

    // "S-1-<authority>-<sub>-...": the authority in decimal (or 0x-hexadecimal from 2^32, as the
    // platform writes it), up to 15 decimal sub-authorities. nullopt for anything else.
    static std::optional<Sid> Parse(std::string_view text);
    std::string ToString() const;

    std::uint64_t Authority() const { return authority_; }
    const std::vector<std::uint32_t>& SubAuthorities() const { return sub_authorities_; }

    bool operator==(const Sid&) const = default;

  private:
    std::uint64_t authority_;
    std::vector<std::uint32_t> sub_authorities_;
};

}  // namespace qvx::reg
