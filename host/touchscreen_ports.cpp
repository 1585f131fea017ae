// Reading each touchscreen's PortName and matching it to the PC's COM ports.
#include "host/touchscreen_ports.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>

#include "engine/params/key_paths.h"
#include "engine/params/parameter_reader.h"
#include "engine/store/store_parameter_source.h"
#include "platform/registry/access_token.h"
#include "platform/registry/session.h"

namespace qvx::host {
namespace {

// The driver makes at most this many pointer-port devices.
constexpr std::uint32_t kMostTouchscreens = 64;

// N of "COMN" (any case), as the driver opens "\DosDevices\COMN"; nothing for another name.
std::optional<int> ComNumberOf(std::string_view name) {
    // Fewer than four characters cannot hold "COM" plus at least one digit.
    if (name.size() < 4) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        // Only the first three characters are upper-cased and compared, so "cOm3" gives 3.
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
    }
    int number = 0;
    // from_chars must consume the rest exactly: "COM1x" stops early and a number too large for int
    // reports an error, and both give nothing.
    const auto [end, error] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

std::string DescribeOne(std::uint32_t number, const std::string& port_name,
                        const std::vector<ComPortChoice>& ports) {
    // The checks run in order: empty name, kernel device name, COM match, then the tty's presence.
    const std::string head = "touchscreen " + std::to_string(number) + ": ";
    if (port_name.empty()) return head + "PortName is empty, so QvxTch leaves it unstarted";
    const std::string named = head + "PortName " + port_name;
    // A name starting with a backslash is reported as it stands, with no matching.
    if (port_name.starts_with("\\")) return named;
    const std::optional<int> com = ComNumberOf(port_name);
    // When the name has no COM number, the predicate is false for every choice, so the port counts
    // as unserved; otherwise the first choice with that number is used.
    const auto served = std::find_if(ports.begin(), ports.end(), [&](const ComPortChoice& port) {
        return com && port.com_number == *com;
    });
    if (served == ports.end()) {
        return named + ", which no --com option serves; QvxTch retries it every 2 s";
    }
    // The error_code overload makes a failed existence check count as not present instead of
    // throwing.
    std::error_code ignored;
    // Only tty choices are checked for presence; any other kind counts as served once its number
    // matches.
    if (served->kind == ComPortChoice::Kind::kTty &&
        !std::filesystem::exists(served->tty_path, ignored)) {
        return named + ", on " + served->tty_path +
               ", which is not present now; QvxTch retries it every 2 s";
    }
    return named;
}

}  // namespace

std::vector<std::string> DescribeTouchscreenPorts(reg::Store& store,
                                                  const std::vector<ComPortChoice>& ports) {
    reg::Session session(store, reg::LocalSystemToken());
    engine::StoreParameterSource source(session, ".DEFAULT");
    // TSNumber is read from the base part of the set read for instance 0; the count is capped at
    // 64.
    const std::string first = engine::SerialInstanceName(0);
    const std::uint32_t count =
        std::min(engine::ReadParameterSet(source, {engine::ParameterReader::NtSerial, {}, first})
                     .base.ts_number,
                 kMostTouchscreens);
    std::vector<std::string> lines;
    for (std::uint32_t number = 0; number < count; ++number) {
        const std::string instance = engine::SerialInstanceName(number);
        // Each instance is read separately under its own instance name, so each line carries that
        // touchscreen's PortName.
        const engine::ParameterSet set =
            engine::ReadParameterSet(source, {engine::ParameterReader::NtSerial, {}, instance});
        lines.push_back(DescribeOne(number, set.instance.port_name, ports));
    }
    return lines;
}

}  // namespace qvx::host
