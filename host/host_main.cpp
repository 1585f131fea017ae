// The host program's course from the command line to a clean stop.
#include "host/host_main.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/host_options.h"
#include "host/host_output.h"
#include "host/line_printer.h"
#include "host/machine.h"
#include "platform/base/clock.h"
#include "platform/registry/state_dir.h"
#include "platform/registry/store.h"

namespace qvx::host {
namespace {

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
    if (!NT_SUCCESS(machine.qvxtch_load_status())) {
        out.Print("qvxhost: QvxTch did not load (" + NtStatusName(machine.qvxtch_load_status()) +
                  "); see qvxctl eventlog");
    } else if (!NT_SUCCESS(machine.device_start_status())) {
        out.Print("qvxhost: the touchscreen device did not start (" +
                  NtStatusName(machine.device_start_status()) + "); see qvxctl eventlog");
    } else {
        out.Print("qvxhost: the touchscreen device ROOT\\QVXTCH\\0000 started");
    }
}

// Exit status: clean when the kernel's pool is empty once every driver is unloaded.
int ShutDown(Machine& machine) {
    const std::vector<nt::Pool::TagUse> left = machine.Shutdown();
    for (const nt::Pool::TagUse& use : left) {
        std::fprintf(stderr,
                     "qvxhost: the kernel's pool still holds %zu block(s), %zu bytes, tag '%s'\n",
                     use.blocks, use.bytes, use.tag.c_str());
    }
    return left.empty() ? kExitOk : kExitFailed;
}

int Run(const HostOptions& options, reg::Store& store, const sigset_t& stop_signals) {
    LinePrinter out(stdout);
    RealClock clock;
    HostOutput output(clock, options.output, out);
    ReportStart(out, options, store, output);
    Machine machine(clock, store, MachineConfig{options.flavour, options.ports}, output.pointer(),
                    output.beep());
    std::string error;
    if (!machine.Boot(&error)) {
        std::fprintf(stderr, "qvxhost: %s\n", error.c_str());
        ShutDown(machine);
        return kExitFailed;
    }
    ReportBoot(out, machine);
    out.Print("qvxhost: running; SIGINT or SIGTERM stops it");
    int signal = 0;
    sigwait(&stop_signals, &signal);
    out.Print(std::string("qvxhost: stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    const int status = ShutDown(machine);
    if (status == kExitOk) out.Print("qvxhost: stopped");
    return status;
}

}  // namespace

int HostMain(std::span<const std::string> args, const sigset_t& stop_signals) {
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(args, &options, &error)) {
        std::fprintf(stderr, "qvxhost: %s\n%s", error.c_str(), kHostUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kHostUsage, stdout);
        return kExitOk;
    }
    std::unique_ptr<reg::Store> store;
    if (OpenStore(options, &store, &error) != ERROR_SUCCESS) {
        std::fprintf(stderr, "qvxhost: %s\n", error.c_str());
        return kExitFailed;
    }
    return Run(options, *store, stop_signals);
}

}  // namespace qvx::host
