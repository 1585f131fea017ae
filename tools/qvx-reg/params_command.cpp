// qvx-reg params [--reader nt|9x|usb2000|usb98] [--user NAME] INSTANCE: every value a driver
// would use for one touchscreen, key by key, and whether it came from the store, from its
// default or from a clamp. What support staff look at first when a touchscreen misbehaves.
#include <pwd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iomanip>
#include <optional>

#include "engine/params/key_paths.h"
#include "engine/params/parameter_reader.h"
#include "engine/store/store_parameter_source.h"
#include "platform/registry/access_token.h"
#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

struct ReaderName {
    const char* name;
    engine::ParameterReader reader;
};
constexpr ReaderName kReaders[] = {{"nt", engine::ParameterReader::NtSerial},
                                   {"9x", engine::ParameterReader::Win9xSerial},
                                   {"usb2000", engine::ParameterReader::Usb2000},
                                   {"usb98", engine::ParameterReader::Usb98}};

bool IsUsb(engine::ParameterReader r) {
    return r == engine::ParameterReader::Usb2000 || r == engine::ParameterReader::Usb98;
}

// A serial touchscreen is a decimal number; a USB touchscreen "USB" and eight hexadecimal
// digits, or its serial number in hexadecimal. Only these forms reach a key name, so an
// argument can never address another key.
std::optional<std::string> InstanceName(engine::ParameterReader reader, std::string_view text) {
    auto all_of = [&](std::string_view s, int (*pred)(int)) {
        if (s.empty() || s.size() > 8) return false;
        for (const char c : s) {
            if (!pred(static_cast<unsigned char>(c))) return false;
        }
        return true;
    };
    if (!IsUsb(reader)) {
        if (!all_of(text, isdigit) || text.size() > 4) return std::nullopt;
        return engine::SerialInstanceName(
            static_cast<std::uint32_t>(std::stoul(std::string(text))));
    }
    if (text.size() > 3 && (text.substr(0, 3) == "USB" || text.substr(0, 3) == "usb")) {
        text.remove_prefix(3);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (!all_of(text, isxdigit)) return std::nullopt;
    return engine::UsbInstanceName(
        static_cast<std::uint32_t>(std::stoul(std::string(text), nullptr, 16)));
}

// The user's key under HKEY_USERS: ".DEFAULT", a SID as written, or a Unix user's SID.
std::optional<std::string> UserKey(std::string_view name) {
    if (name == ".DEFAULT" || (name.size() > 2 && name.substr(0, 2) == "S-")) {
        if (name != ".DEFAULT" && !reg::Sid::Parse(name)) return std::nullopt;
        return std::string(name);
    }
    const passwd* entry = getpwnam(std::string(name).c_str());
    if (entry == nullptr) return std::nullopt;
    return reg::TokenForUnixUser(entry->pw_uid).User().ToString();
}

const char* OriginText(engine::ValueOrigin origin) {
    switch (origin) {
        case engine::ValueOrigin::Store:
            return "store";
        case engine::ValueOrigin::Default:
            return "default";
        case engine::ValueOrigin::Clamped:
            return "clamped";
        case engine::ValueOrigin::Forced:
            return "forced off: an alignment value failed to read";
    }
    return "";
}

// A value as printed: control characters and bytes outside ASCII as \xNN, so that a stored
// text can neither break a line nor take more columns than it has characters.
std::string Printable(std::string_view value) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Columns as wide as their longest entry (and at least the usual width), so that the origin
// column holds whatever the store holds; texts are bounded by their fields, so nothing is cut.
// The per-user keys of another user than the caller's (`--user`) are shown under that user's key
// in HKU, so that `--user .DEFAULT` does not read as the caller's own HKCU.
std::string KeyLabel(const std::string& key, const std::optional<std::string>& other_user) {
    constexpr std::string_view kCurrentUser = "HKCU\\";
    if (!other_user || !key.starts_with(kCurrentUser)) return key;
    return "HKU\\" + *other_user + "\\" + key.substr(kCurrentUser.size());
}

void PrintReports(std::ostream& out, const std::vector<engine::ValueReport>& reports,
                  const std::optional<std::string>& other_user) {
    std::size_t name_width = 22;
    std::size_t value_width = 18;
    for (const auto& r : reports) {
        name_width = std::max(name_width, r.name.size() + 2);
        value_width = std::max(value_width, Printable(r.value).size() + 2);
    }
    std::string key;
    for (const auto& r : reports) {
        if (r.key != key) {
            key = r.key;
            out << "[" << Printable(KeyLabel(key, other_user)) << "]\n";
        }
        out << "  " << std::left << std::setw(static_cast<int>(name_width)) << r.name
            << std::setw(static_cast<int>(value_width)) << Printable(r.value)
            << OriginText(r.origin) << "\n";
    }
}

}  // namespace

int RunParams(const CommandContext& context, CommandArgs args) {
    engine::ParameterReader reader = engine::ParameterReader::NtSerial;
    std::optional<std::string> user;  // the calling user's when not given
    std::optional<std::string_view> instance;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--reader" || arg == "--user") && i + 1 == args.size()) {
            return UsageError(context, arg + " needs a value");
        }
        if (arg == "--reader") {
            const std::string& name = args[++i];
            const auto* found = std::find_if(std::begin(kReaders), std::end(kReaders),
                                             [&](const ReaderName& r) { return name == r.name; });
            if (found == std::end(kReaders)) {
                return UsageError(context,
                                  "unknown reader \"" + name + "\" (nt, 9x, usb2000 or usb98)");
            }
            reader = found->reader;
        } else if (arg == "--user") {
            const auto key = UserKey(args[++i]);
            if (!key) return UsageError(context, "unknown user \"" + args[i] + "\"");
            user = *key;
        } else if (!instance && !arg.starts_with("--")) {
            instance = arg;
        } else {
            return UsageError(context, "unexpected argument \"" + arg + "\"");
        }
    }
    if (!instance) return UsageError(context, "which touchscreen? give its number");
    const auto name = InstanceName(reader, *instance);
    if (!name) {
        return UsageError(context, "not a touchscreen " +
                                       std::string(IsUsb(reader) ? "serial number" : "number") +
                                       ": \"" + std::string(*instance) + "\"");
    }
    if (!context.OpenStore()) return kExitFailed;
    const std::optional<std::string> other_user = user;
    if (!user) user = context.session().Token().User().ToString();
    engine::StoreParameterSource source(context.session(), *user);
    const engine::ParameterSet set =
        engine::ReadParameterSet(source, {reader, engine::DefaultBaseKey(reader), *name});
    PrintReports(context.out, set.reports, other_user);
    return kExitOk;
}

}  // namespace qvx::regtool
