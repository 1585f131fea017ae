// Flavour names and the kernel each one boots.
#include "host/flavour.h"

#include "platform/base/strings.h"

namespace qvx::host {

// Matching ignores case, so "NT4" and "Win2000" parse. Any other text, the empty string included,
// gives nothing.
std::optional<Flavour> ParseFlavour(std::string_view text) {
    if (EqualsNoCase(text, "win2000")) return Flavour::kWin2000;
    if (EqualsNoCase(text, "nt4")) return Flavour::kNt4;
    return std::nullopt;
}

std::string_view FlavourName(Flavour flavour) {
    switch (flavour) {
        case Flavour::kWin2000:
            return "win2000";
        case Flavour::kNt4:
            return "nt4";
    }
    // Reached only for a value outside the two enumerators, such as an integer cast to Flavour.
    return "unknown";
}

nt::KernelOptions KernelOptionsFor(Flavour flavour) {
    nt::KernelOptions options;
    options.name = std::string(FlavourName(flavour));
    // Only Windows 2000 sets the WDM 1.10 flag. NT 4 keeps the default of false.
    options.wdm_1_10 = flavour == Flavour::kWin2000;
    return options;
}

}  // namespace qvx::host
