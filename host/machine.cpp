// Booting and shutting down one simulated PC.
#include "host/machine.h"

#include <unistd.h>

#include <algorithm>

#include "host/driver_table.h"
#include "host/service_entry.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/drivers/beep_driver.h"
#include "platform/nt/drivers/mouse_class_driver.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/error_log.h"
#include "platform/nt/kernel_registry.h"
#include "platform/registry/key_names.h"

namespace qvx::host {
namespace {

constexpr const char* kComponent = "machine";

bool Failed(std::string* error, const std::string& what, NTSTATUS status) {
    *error = what + " (" + NtStatusName(status) + ")";
    return false;
}

}  // namespace

Machine::Machine(Clock& clock, reg::Store& store, MachineConfig config,
                 backends::PointerSink& pointer, backends::BeepSink& beep)
    : clock_(clock),
      store_(store),
      config_(std::move(config)),
      pointer_(pointer),
      beep_(beep),
      registry_backend_(store),
      event_log_sink_(store),
      kernel_(std::make_unique<nt::Kernel>(clock, KernelOptionsFor(config_.flavour))) {}

Machine::~Machine() {
    Shutdown();
}

bool Machine::Boot(std::string* error) {
    kernel_->registry().set_backend(&registry_backend_);
    kernel_->error_log().set_sink(&event_log_);
    // Deleted entries go first: a deleted QvxTch entry then comes back as the built-in default.
    RemoveServicesMarkedForDeletion(store_, &driver_report_);
    if (const DWORD failed = EnsureQvxTchServiceEntry(store_, &written_values_)) {
        *error = "the configuration store refused QvxTch's service entry (" +
                 Win32ErrorName(failed) + ")";
        return false;
    }
    if (!MakeSimulatedPorts(error) || !LoadSystemDrivers(error) || !LoadServiceDrivers(error))
        return false;
    HostServices();
    if (qvxtch_driver_ != nullptr) StartDevice();
    for (const auto& port : simulated_ports_)
        port->StartScript();
    return true;
}

// A driver that fails to load is reported and left out, as the platform boots on without it.
bool Machine::LoadServiceDrivers(std::string* error) {
    std::vector<DriverBootEntry> plan;
    if (const DWORD failed = PlanDriverBoot(store_, &plan)) {
        *error =
            "the configuration store refused the service entries (" + Win32ErrorName(failed) + ")";
        return false;
    }
    for (const DriverBootEntry& entry : plan) {
        if (entry.choice != DriverBootChoice::kLoad) {
            driver_report_.push_back(DescribeSkippedDriver(entry));
            continue;
        }
        const KnownDriver& known = *FindKnownDriver(entry.service);
        nt::DRIVER_OBJECT* driver = nullptr;
        const NTSTATUS status = kernel_->drivers().Load(known.image(), u"", &driver);
        const bool qvxtch = reg::FoldName(known.service) == reg::FoldName("QvxTch");
        if (!NT_SUCCESS(status)) {
            driver_report_.push_back(entry.service + ": did not load (" + NtStatusName(status) +
                                     "); see qvxctl eventlog");
            continue;
        }
        driver_report_.push_back(entry.service + ": loaded (Start " + std::to_string(entry.start) +
                                 ")");
        service_drivers_.emplace_back(entry.service, driver);
        hosted_.Add(entry.service);
        if (qvxtch) qvxtch_driver_ = driver;
    }
    return true;
}

// The service control manager asks this machine about its store's drivers from now on; other
// processes read the record. A record that cannot be written only leaves them uninformed.
void Machine::HostServices() {
    win::SetServiceHost(store_, &hosted_);
    hosting_ = true;
    if (const DWORD failed =
            win::RecordHostedServices(store_, static_cast<DWORD>(getpid()), hosted_.Names())) {
        Log(LogLevel::Warning, kComponent,
            "the running drivers could not be recorded in the store (" + Win32ErrorName(failed) +
                ")");
    }
}

void Machine::HostedDrivers::Add(std::string service) {
    std::lock_guard lock(mutex_);
    names_.push_back(std::move(service));
}

std::vector<std::string> Machine::HostedDrivers::Names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

void Machine::HostedDrivers::Clear() {
    std::lock_guard lock(mutex_);
    names_.clear();
}

bool Machine::HostedDrivers::IsRunning(std::string_view service) {
    std::lock_guard lock(mutex_);
    return std::any_of(names_.begin(), names_.end(), [&](const std::string& name) {
        return reg::FoldName(name) == reg::FoldName(service);
    });
}

DWORD Machine::HostedDrivers::Stop(std::string_view /*service*/) {
    return ERROR_INVALID_SERVICE_CONTROL;
}

bool Machine::MakeSimulatedPorts(std::string* error) {
    for (const ComPortChoice& choice : config_.ports) {
        if (choice.kind != ComPortChoice::Kind::kSimulated) continue;
        std::unique_ptr<SimulatedPort> port = SimulatedPort::Create(clock_, choice, error);
        if (port == nullptr) return false;
        simulated_ports_.push_back(std::move(port));
    }
    return true;
}

drivers::SerialPortTable Machine::PortTable() {
    drivers::SerialPortTable table;
    auto simulated = simulated_ports_.begin();
    for (const ComPortChoice& choice : config_.ports) {
        if (choice.kind == ComPortChoice::Kind::kTty) {
            table.push_back(drivers::SerialPortConfig::Tty(choice.com_number, choice.tty_path));
        } else {
            table.push_back(
                drivers::SerialPortConfig::Simulated(choice.com_number, (*simulated++)->device()));
        }
    }
    return table;
}

bool Machine::LoadSystemDrivers(std::string* error) {
    NTSTATUS status = drivers::LoadSerialDriver(*kernel_, PortTable(), &serial_driver_);
    if (!NT_SUCCESS(status)) return Failed(error, "the serial port driver did not load", status);
    status = drivers::LoadBeepDriver(*kernel_, beep_, &beep_driver_);
    if (!NT_SUCCESS(status)) return Failed(error, "the beep driver did not load", status);
    status = drivers::LoadMouseClassDriver(*kernel_, pointer_, &mouse_class_driver_);
    if (!NT_SUCCESS(status)) return Failed(error, "the mouse class driver did not load", status);
    return true;
}

// QvxTch is the function driver, the mouse class its upper filter. A stack that fails to come up
// gets the remove request at once, as the platform tears down a device that did not start.
void Machine::StartDevice() {
    node_ = kernel_->pnp().CreateRootDevice(kTouchscreenInstanceId);
    if (node_ == nullptr) {
        device_start_status_ = STATUS_INSUFFICIENT_RESOURCES;
        return;
    }
    device_start_status_ = kernel_->pnp().AddDrivers(node_, {qvxtch_driver_, mouse_class_driver_});
    if (NT_SUCCESS(device_start_status_)) device_start_status_ = kernel_->pnp().Start(node_);
    if (!NT_SUCCESS(device_start_status_)) kernel_->pnp().Send(node_, nt::IRP_MN_REMOVE_DEVICE);
}

// A removal vetoed at shutdown is not asked again: the remove request follows anyway.
void Machine::RemoveDevice() {
    if (node_ == nullptr || node_->state() == nt::DevNodeState::Removed) return;
    const NTSTATUS status = kernel_->pnp().Remove(node_);
    if (NT_SUCCESS(status)) return;
    Log(LogLevel::Warning, kComponent,
        "the touchscreen device refused its removal (" + NtStatusName(status) + ")");
    kernel_->pnp().Send(node_, nt::IRP_MN_REMOVE_DEVICE);
}

void Machine::UnloadDrivers() {
    for (auto loaded = service_drivers_.rbegin(); loaded != service_drivers_.rend(); ++loaded)
        kernel_->drivers().Unload(loaded->second);
    service_drivers_.clear();
    qvxtch_driver_ = nullptr;
    for (nt::DRIVER_OBJECT** driver : {&mouse_class_driver_, &beep_driver_, &serial_driver_}) {
        if (*driver != nullptr) kernel_->drivers().Unload(*driver);
        *driver = nullptr;
    }
}

std::vector<nt::Pool::TagUse> Machine::Shutdown() {
    if (shut_down_) return {};
    shut_down_ = true;
    if (hosting_) {
        win::SetServiceHost(store_, nullptr);
        win::ClearHostedServices(store_, static_cast<DWORD>(getpid()));
        hosting_ = false;
    }
    hosted_.Clear();
    RemoveDevice();
    UnloadDrivers();
    for (const auto& port : simulated_ports_)
        port->StopScript();
    kernel_->Shutdown();
    return kernel_->pool().Outstanding();
}

}  // namespace qvx::host
