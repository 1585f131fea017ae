// The platform flavour one simulated PC boots: which system its kernel stands in for.
#pragma once

#include <optional>
#include <string_view>

#include "platform/nt/kernel.h"

namespace qvx::host {

enum class Flavour { kWin2000, kNt4 };

inline constexpr Flavour kDefaultFlavour = Flavour::kWin2000;

// "win2000" or "nt4" (without regard to case); nothing for anything else.
std::optional<Flavour> ParseFlavour(std::string_view text);
std::string_view FlavourName(Flavour flavour);

// The kernel of a flavour: named after it (its threads are "<flavour>.main", ".dpc", ...);
// Windows 2000 offers WDM 1.10, NT 4 nothing beyond 1.0.
nt::KernelOptions KernelOptionsFor(Flavour flavour);

}  // namespace qvx::host
