// qvxctl services: a process of the tool on the chosen store asks the service control manager.
#include "tools/qvxctl/services_command.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/strings.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/service_manager.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

struct ServiceLine {
    std::string name;
    std::string type;
    std::string start;
    std::string state;
};

std::string TypeText(DWORD type) {
    std::string text;
    switch (type & ~win::SERVICE_INTERACTIVE_PROCESS) {
        case win::SERVICE_KERNEL_DRIVER:
            text = "kernel driver";
            break;
        case win::SERVICE_FILE_SYSTEM_DRIVER:
            text = "file system driver";
            break;
        case win::SERVICE_WIN32_OWN_PROCESS:
            text = "own process";
            break;
        case win::SERVICE_WIN32_SHARE_PROCESS:
            text = "shared process";
            break;
        default:
            text = "type " + std::to_string(type);
            break;
    }
    if ((type & win::SERVICE_INTERACTIVE_PROCESS) != 0) text += ", interactive";
    return text;
}

std::string StartText(std::optional<DWORD> start) {
    static const char* const kNames[] = {"boot", "system", "automatic", "demand", "disabled"};
    if (!start) return "unknown";
    return *start < std::size(kNames) ? kNames[*start] : "start " + std::to_string(*start);
}

std::string StateText(DWORD state) {
    if (state == win::SERVICE_RUNNING) return "running";
    if (state == win::SERVICE_STOPPED) return "stopped";
    return "unknown";
}

// The start type from the service's configuration; nullopt when it cannot be read.
std::optional<DWORD> StartTypeOf(win::SC_HANDLE manager, const char* name) {
    win::SC_HANDLE service = win::OpenService(manager, name, win::SERVICE_QUERY_CONFIG);
    if (service == nullptr) return std::nullopt;
    DWORD needed = 0;
    win::QueryServiceConfig(service, nullptr, 0, &needed);
    std::vector<std::uint64_t> buffer(needed / sizeof(std::uint64_t) + 1);
    auto* config = reinterpret_cast<win::QUERY_SERVICE_CONFIG*>(buffer.data());
    std::optional<DWORD> start;
    if (win::QueryServiceConfig(service, config, static_cast<DWORD>(buffer.size() * 8), &needed))
        start = config->dwStartType;
    win::CloseServiceHandle(service);
    return start;
}

// Every service, or the error that stopped the listing.
DWORD ListServices(win::SC_HANDLE manager, std::vector<ServiceLine>* lines) {
    DWORD resume = 0;
    std::vector<std::uint64_t> buffer(1024);
    for (;;) {
        auto* records = reinterpret_cast<win::ENUM_SERVICE_STATUS*>(buffer.data());
        DWORD needed = 0, returned = 0;
        const BOOL done = win::EnumServicesStatus(
            manager, win::SERVICE_DRIVER | win::SERVICE_WIN32, win::SERVICE_STATE_ALL, records,
            static_cast<DWORD>(buffer.size() * 8), &needed, &returned, &resume);
        if (!done && win::GetLastError() != ERROR_MORE_DATA) return win::GetLastError();
        for (DWORD i = 0; i < returned; ++i) {
            const win::ENUM_SERVICE_STATUS& record = records[i];
            lines->push_back({AnsiToUtf8(record.lpServiceName),
                              TypeText(record.ServiceStatus.dwServiceType),
                              StartText(StartTypeOf(manager, record.lpServiceName)),
                              StateText(record.ServiceStatus.dwCurrentState)});
        }
        if (done) return ERROR_SUCCESS;
        buffer.resize(std::max<std::size_t>(buffer.size(), needed / 8 + 1));
    }
}

void PrintTable(const std::vector<ServiceLine>& lines, std::ostream& out) {
    std::size_t name_width = 4, type_width = 4, start_width = 5;
    for (const ServiceLine& line : lines) {
        name_width = std::max(name_width, line.name.size());
        type_width = std::max(type_width, line.type.size());
        start_width = std::max(start_width, line.start.size());
    }
    const auto row = [&](const std::string& name, const std::string& type, const std::string& start,
                         const std::string& state) {
        out << name << std::string(name_width - name.size() + 2, ' ') << type
            << std::string(type_width - type.size() + 2, ' ') << start
            << std::string(start_width - start.size() + 2, ' ') << state << "\n";
    };
    row("NAME", "TYPE", "START", "STATE");
    for (const ServiceLine& line : lines)
        row(line.name, line.type, line.start, line.state);
}

}  // namespace

bool ParseServicesArgs(std::span<const std::string> args, std::string* error) {
    if (args.empty()) return true;
    *error = "unknown argument \"" + args[0] + "\"";
    return false;
}

int RunServices(std::span<const std::string> args, reg::Store& store, std::ostream& out,
                std::ostream& err) {
    std::string error;
    if (!ParseServicesArgs(args, &error)) {
        err << "qvxctl: " << error << "\nusage: qvxctl services\n";
        return kExitUsage;
    }
    RealClock clock;
    win::ProcessOptions options;
    options.name = "qvxctl";
    options.store = &store;
    options.clock = &clock;
    win::Process process(std::move(options));
    win::ProcessScope scope(process);
    win::SC_HANDLE manager =
        win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        err << "qvxctl: the service control manager refused ("
            << Win32ErrorName(win::GetLastError()) << ")\n";
        return kExitFailed;
    }
    std::vector<ServiceLine> lines;
    const DWORD failed = ListServices(manager, &lines);
    win::CloseServiceHandle(manager);
    if (failed != ERROR_SUCCESS) {
        err << "qvxctl: the services could not be listed (" << Win32ErrorName(failed) << ")\n";
        return kExitFailed;
    }
    PrintTable(lines, out);
    return kExitOk;
}

}  // namespace qvx::ctl
