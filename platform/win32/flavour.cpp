// The flavours' names.
#include "platform/win32/flavour.h"

#include <array>
#include <utility>

#include "platform/base/strings.h"

namespace win {

namespace {
constexpr std::array<std::pair<Flavour, std::string_view>, 4> kNames = {{
    {Flavour::kWin95, "win95"},
    {Flavour::kWin98, "win98"},
    {Flavour::kNt4, "nt4"},
    {Flavour::kWin2000, "win2000"},
}};
}  // namespace

std::optional<Flavour> ParseFlavour(std::string_view text) {
    for (const auto& [flavour, name] : kNames)
        if (qvx::EqualsNoCase(text, name)) return flavour;
    return std::nullopt;
}

std::string_view FlavourName(Flavour flavour) {
    for (const auto& [candidate, name] : kNames)
        if (candidate == flavour) return name;
    return "?";
}

}  // namespace win
