// The platform flavour a user-mode process runs under: which system its calls answer as (versions,
// registry roots, which functions exist).
#pragma once

#include <optional>
#include <string_view>

namespace win {

enum class Flavour { kWin95, kWin98, kNt4, kWin2000 };

inline constexpr Flavour kDefaultFlavour = Flavour::kWin2000;

// "win95", "win98", "nt4" or "win2000" (without regard to case); nothing for anything else.
std::optional<Flavour> ParseFlavour(std::string_view text);
std::string_view FlavourName(Flavour flavour);

// Windows 95 and 98 are the 9x family; NT 4 and 2000 the NT family.
inline bool IsNtFlavour(Flavour flavour) {
    return flavour == Flavour::kNt4 || flavour == Flavour::kWin2000;
}

}  // namespace win
