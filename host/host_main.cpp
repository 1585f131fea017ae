// The host program's course from the command line to a clean stop.
#include "host/host_main.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/device_listing.h"
#include "host/display_model.h"
#include "host/event_hub.h"
#include "host/host_options.h"
#include "host/host_output.h"
#include "host/line_printer.h"
#include "host/machine.h"
#include "host/socket_server.h"
#include "host/touchscreen_ports.h"
#include "host/window_broker.h"
#include "platform/base/clock.h"
#include "platform/registry/state_dir.h"
#include "platform/registry/store.h"
#include "platform/win32/host_connection.h"

namespace qvx::host {
namespace {

// The broadcasts of the host's windows: the display mode changed, and the session ends.
constexpr std::uint32_t kDisplayChangeMessage = 0x007E;  // WM_DISPLAYCHANGE
constexpr std::uint32_t kEndSessionMessage = 0x0016;     // WM_ENDSESSION
// How long the shutdown gives the connections to send their WM_ENDSESSION before it closes them:
// the message is posted, so no program's answer is waited for.
constexpr std::chrono::milliseconds kEndSessionDelivery{200};

// WM_DISPLAYCHANGE to every published window: the primary monitor's bits per pixel, and its
// width and height in the low and high words of lParam.
void BroadcastDisplayChange(WindowBroker& windows, std::span<const std::uint8_t> record) {
    win::DisplayLayout layout;
    if (win::DecodeDisplayLayout(record, &layout) != win::LayoutError::kNone) return;
    for (const win::MonitorLayout& monitor : layout.monitors) {
        if (!monitor.primary) continue;
        const auto width = static_cast<std::uint32_t>(monitor.desktop.right - monitor.desktop.left);
        const auto height =
            static_cast<std::uint32_t>(monitor.desktop.bottom - monitor.desktop.top);
        windows.Broadcast(kDisplayChangeMessage, monitor.bits_per_pixel,
                          static_cast<std::int64_t>((width & 0xFFFF) | (height & 0xFFFF) << 16));
    }
}

DWORD OpenStore(const HostOptions& options, std::unique_ptr<reg::Store>* store,
                std::string* message) {
    if (!options.state_dir) return reg::Store::OpenDefault(store, message);
    if (const DWORD error = reg::EnsureStateDirectory(*options.state_dir, message)) return error;
    return reg::Store::Open(*options.state_dir / reg::kStoreFileName, store, message);
}

std::string DescribePortForStart(const ComPortChoice& choice) {
    std::string text = DescribeComPort(choice);
    std::error_code ignored;
    if (choice.kind == ComPortChoice::Kind::kTty &&
        !std::filesystem::exists(choice.tty_path, ignored)) {
        text += " (not present now)";
    }
    return text;
}

void ReportStart(LinePrinter& out, const HostOptions& options, const reg::Store& store,
                 const HostOutput& output) {
    const nt::KernelOptions kernel = KernelOptionsFor(options.flavour);
    out.Print("qvxhost: flavour " + std::string(FlavourName(options.flavour)) + " (kernel \"" +
              kernel.name + "\", WDM " + (kernel.wdm_1_10 ? "1.10" : "1.0") + ")");
    out.Print("qvxhost: store " + store.File());
    for (const ComPortChoice& choice : options.ports)
        out.Print("qvxhost: " + DescribePortForStart(choice));
    out.Print("qvxhost: pointer: " + output.pointer_choice());
    out.Print("qvxhost: beep: " + output.beep_choice());
}

void ReportBoot(LinePrinter& out, const Machine& machine) {
    for (const std::string& value : machine.written_values()) {
        out.Print("qvxhost: wrote the missing " + value);
    }
    for (const std::string& line : machine.driver_report())
        out.Print("qvxhost: driver " + line);
    if (!machine.qvxtch_loaded()) {
        // The report says why; without QvxTch there is no touchscreen device.
    } else if (!NT_SUCCESS(machine.device_start_status())) {
        out.Print("qvxhost: the touchscreen device did not start (" +
                  NtStatusName(machine.device_start_status()) + "); see qvxctl eventlog");
    } else {
        // The device's start only sets QvxTch's start timer: the driver opens the port and looks
        // for the controller 2 s later, and writes an event-log entry (printed as it comes) when
        // either fails.
        out.Print(
            "qvxhost: the touchscreen device ROOT\\QVXTCH\\0000 started; QvxTch opens its "
            "port in 2 s and logs a failure");
    }
}

// Exit status: clean when the kernel's pool is empty once every driver is unloaded.
int ShutDown(Machine& machine, LinePrinter& err) {
    machine.set_event_log_printer(nullptr);
    const std::vector<nt::Pool::TagUse> left = machine.Shutdown();
    for (const nt::Pool::TagUse& use : left) {
        err.Print("qvxhost: the kernel's pool still holds " + std::to_string(use.blocks) +
                  " block(s), " + std::to_string(use.bytes) + " bytes, tag '" + use.tag + "'");
    }
    return left.empty() ? kExitOk : kExitLeftMemory;
}

int Run(const HostOptions& options, win::DisplayLayout display_layout, reg::Store& store,
        const sigset_t& stop_signals, LinePrinter& out, LinePrinter& err) {
    // A second host on the same socket goes before it touches the ports the first one serves.
    const std::filesystem::path socket_path = win::HostSocketPath();
    if (SocketServer::AnotherHostAt(socket_path)) {
        err.Print("qvxhost: another qvxhost is running on " + socket_path.string() +
                  "; stop it, or give this one another QVX_RUNTIME_DIR");
        return kExitStartFailed;
    }
    RealClock clock;
    HostOutput output(clock, options.output, out);
    ReportStart(out, options, store, output);
    Machine machine(clock, store, MachineConfig{options.flavour, options.ports}, output.pointer(),
                    output.beep());
    machine.set_event_log_printer(&err);
    std::string error;
    if (!machine.Boot(&error)) {
        err.Print("qvxhost: " + error);
        ShutDown(machine, err);
        return kExitStartFailed;
    }
    ReportBoot(out, machine);
    if (machine.qvxtch_loaded() && NT_SUCCESS(machine.device_start_status())) {
        for (const std::string& line : DescribeTouchscreenPorts(store, options.ports))
            out.Print("qvxhost: " + line);
    }
    // User programs are served once the machine runs; a host that began meanwhile on the same
    // socket stops this one.
    std::unique_ptr<SocketServer> server;
    EventHub events;
    DisplayModel displays(std::move(display_layout), events);
    WindowBroker windows(clock);
    SocketServices services;
    services.events = &events;
    services.windows = &windows;
    services.group = options.socket_group;
    services.query = [&](const Caller& /*caller*/, win::host_link::QueryKind kind,
                         std::span<const std::uint8_t> argument) -> QueryAnswer {
        switch (kind) {
            case win::host_link::QueryKind::kDevices:
                return {STATUS_SUCCESS, DescribeDevices(machine.kernel(), server->Holders()), {}};
            case win::host_link::QueryKind::kWmi:
                return {STATUS_SUCCESS, DescribeWmi(machine.kernel()), {}};
            case win::host_link::QueryKind::kDisplays:
                return displays.Query(kind, argument);
            case win::host_link::QueryKind::kSetDisplays: {
                QueryAnswer answer = displays.Query(kind, argument);
                if (NT_SUCCESS(answer.status)) BroadcastDisplayChange(windows, answer.bytes);
                return answer;
            }
        }
        return {STATUS_INVALID_PARAMETER, "unknown query", {}};
    };
    if (SocketServer::Start(
            machine.kernel(), store, std::string(FlavourName(options.flavour)), socket_path,
            [&out](const std::string& line) { out.Print("qvxhost: " + line); }, std::move(services),
            &server, &error) != SocketServer::StartResult::kListening) {
        err.Print("qvxhost: " + error);
        ShutDown(machine, err);
        return kExitStartFailed;
    }
    out.Print("qvxhost: user programs connect at " + socket_path.string());
    out.Print("qvxhost: running; SIGINT or SIGTERM stops it");
    int signal = 0;
    sigwait(&stop_signals, &signal);
    out.Print(std::string("qvxhost: stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // The programs hear that the session ends, then every client's handles are closed before the
    // drivers unload.
    if (!windows.TopLevelWindows().empty()) {
        windows.Broadcast(kEndSessionMessage, 1, 0);
        clock.sleep_for(kEndSessionDelivery);
    }
    server->Stop();
    const int status = ShutDown(machine, err);
    if (status == kExitOk) out.Print("qvxhost: stopped");
    return status;
}

}  // namespace

int HostMain(std::span<const std::string> args, const sigset_t& stop_signals, std::FILE* out,
             std::FILE* err) {
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(args, &options, &error)) {
        std::fprintf(err, "qvxhost: %s\n%s", error.c_str(), kHostUsage);
        std::fflush(err);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kHostUsage, out);
        std::fflush(out);
        return kExitOk;
    }
    // A layout that cannot be had is the command line's fault: found before anything starts.
    win::DisplayLayout display_layout;
    if (!DisplayLayoutFromOption(options.displays, &display_layout, &error)) {
        std::fprintf(err, "qvxhost: %s\n", error.c_str());
        std::fflush(err);
        return kExitUsage;
    }
    LinePrinter err_lines(err);
    std::unique_ptr<reg::Store> store;
    if (OpenStore(options, &store, &error) != ERROR_SUCCESS) {
        err_lines.Print("qvxhost: " + error);
        return kExitStartFailed;
    }
    LinePrinter out_lines(out);
    return Run(options, std::move(display_layout), *store, stop_signals, out_lines, err_lines);
}

}  // namespace qvx::host
