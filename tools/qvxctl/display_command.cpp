// qvxctl display list / set: the host's display layout through its display queries.
#include "tools/qvxctl/display_command.h"

#include <optional>
#include <utility>

#include "platform/win32/display_layout.h"
#include "tools/qvxctl/ctl_tool.h"
#include "tools/qvxctl/host_client.h"

namespace qvx::ctl {

namespace {

using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::QueryKind;

std::string Position(LONG x, LONG y) {
    return std::to_string(x) + "," + std::to_string(y);
}

std::string Size(const RECT& rect) {
    return std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

// "\\.\Display2  1024x768 at -1024,0  75 Hz  32 bits  work area -1024,0 1024x768"
void PrintLayout(const win::DisplayLayout& layout, std::ostream& out) {
    for (const win::MonitorLayout& monitor : layout.monitors) {
        out << monitor.device_name << "  " << Size(monitor.desktop) << " at "
            << Position(monitor.desktop.left, monitor.desktop.top) << "  " << monitor.refresh_hz
            << " Hz  " << monitor.bits_per_pixel << " bits  work area "
            << Position(monitor.work_area.left, monitor.work_area.top) << " "
            << Size(monitor.work_area) << (monitor.primary ? "  primary" : "") << "\n";
    }
    const RECT screen = win::VirtualScreen(layout);
    out << "virtual screen  " << Size(screen) << " at " << Position(screen.left, screen.top)
        << "\n";
    out << "double-click  " << layout.double_click_ms << " ms within " << layout.double_click_width
        << "x" << layout.double_click_height << "\n";
}

// Sends a display query; the layout the host answers with, or nothing after saying why.
std::optional<win::DisplayLayout> Ask(win::HostLink& link, QueryKind kind,
                                      std::vector<std::uint8_t> argument, std::ostream& err) {
    Message query;
    query.type = MessageType::kQuery;
    query.kind = static_cast<std::uint32_t>(kind);
    query.bytes = std::move(argument);
    const std::optional<Message> reply = link.Call(std::move(query));
    if (!reply) {
        err << "qvxctl: the connection to qvxhost was lost\n";
        return std::nullopt;
    }
    if (!NT_SUCCESS(reply->status)) {
        err << "qvxctl: qvxhost refused: " << reply->text << "\n";
        return std::nullopt;
    }
    win::DisplayLayout layout;
    const win::LayoutError error = win::DecodeDisplayLayout(reply->bytes, &layout);
    if (error != win::LayoutError::kNone) {
        err << "qvxctl: qvxhost's display layout is bad: " << win::LayoutErrorText(error) << "\n";
        return std::nullopt;
    }
    return layout;
}

}  // namespace

bool CheckDisplayArgs(std::span<const std::string> args, std::string* error) {
    if (args.size() == 1 && args[0] == "list") return true;
    if (args.size() == 2 && args[0] == "set") {
        win::DisplayLayout layout;
        std::string problem;
        if (win::ParseDisplayLayout(args[1], &layout, &problem)) return true;
        *error = "bad layout \"" + args[1] + "\": " + problem;
        return false;
    }
    *error = "display takes \"list\" or \"set LAYOUT\"";
    return false;
}

int RunDisplayOn(win::HostLink& link, std::span<const std::string> args, std::ostream& out,
                 std::ostream& err) {
    std::optional<win::DisplayLayout> now = Ask(link, QueryKind::kDisplays, {}, err);
    if (!now) return kExitFailed;
    if (args[0] == "list") {
        PrintLayout(*now, out);
        return kExitOk;
    }
    win::DisplayLayout wanted;
    std::string problem;
    win::ParseDisplayLayout(args[1], &wanted, &problem);
    wanted.double_click_ms = now->double_click_ms;
    wanted.double_click_width = now->double_click_width;
    wanted.double_click_height = now->double_click_height;
    const std::optional<win::DisplayLayout> taken =
        Ask(link, QueryKind::kSetDisplays, win::EncodeDisplayLayout(wanted), err);
    if (!taken) return kExitFailed;
    PrintLayout(*taken, out);
    return kExitOk;
}

int RunDisplay(std::span<const std::string> args, std::istream& /*in*/, std::ostream& out,
               std::ostream& err) {
    HostClient client;
    if (!client.Connect(err)) return kExitFailed;
    return RunDisplayOn(client.link(), args, out, err);
}

}  // namespace qvx::ctl
