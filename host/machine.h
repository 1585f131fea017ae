// One simulated PC: a kernel of the chosen flavour on a clock, its registry and event log in the
// configuration store, the system drivers (serial ports, beep, mouse class), the QvxTch driver
// and its root-enumerated touchscreen device. The host runs one on the real clock; tests run
// one on a virtual clock with an in-memory store. User programs reach it through kernel().
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/com_port_choice.h"
#include "host/driver_boot.h"
#include "host/event_log_echo.h"
#include "host/flavour.h"
#include "host/simulated_port.h"
#include "platform/backends/beep_sink.h"
#include "platform/backends/pointer_sink.h"
#include "platform/base/clock.h"
#include "platform/nt/drivers/serial_port_config.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pnp.h"
#include "platform/nt/pool.h"
#include "platform/nt/store_event_log_sink.h"
#include "platform/nt/store_registry_backend.h"
#include "platform/registry/store.h"
#include "platform/win32/service_manager.h"

namespace qvx::host {

inline constexpr const char16_t* kTouchscreenInstanceId = u"ROOT\\QVXTCH\\0000";

struct MachineConfig {
    Flavour flavour = kDefaultFlavour;
    std::vector<ComPortChoice> ports;
};

class Machine {
  public:
    // The kernel is made here and binds the calling thread, which must be the one that boots
    // and shuts the machine down. The store and the sinks must outlive the machine.
    Machine(Clock& clock, reg::Store& store, MachineConfig config, backends::PointerSink& pointer,
            backends::BeepSink& beep);
    ~Machine();  // shuts down when still running
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Attaches the store, writes what QvxTch's service entry lacks, loads the system drivers and
    // the suite's drivers whose service entries ask for it (driver_boot.h), adds and starts the
    // touchscreen device when QvxTch runs and starts the simulated ports' scripts. The machine
    // becomes the service host of its store for the service control manager (in this process,
    // and through the store's record for others). False, with a message, when the machine cannot
    // run (the store refuses, a system driver does not load, a script does not parse); what was
    // set up is taken down by Shutdown. QvxTch left out by its entry, failing to load, or its
    // device failing to start, is no such failure: the platform runs on without them (a failed
    // device is removed again), and driver_report() and device_start_status()
    // say why.
    bool Boot(std::string* error);
    // Removes the device, unloads the drivers in reverse order, stops the scripts and the
    // kernel's threads; returns what the kernel's pool still holds (nothing, when every driver
    // gave back what it took). Later calls return nothing.
    std::vector<nt::Pool::TagUse> Shutdown();

    // Every error-log entry written from now on is also printed on `printer` (nullptr: no
    // longer); the printer must outlive the machine or be taken away first.
    void set_event_log_printer(LinePrinter* printer) { event_log_.set_printer(printer); }

    nt::Kernel& kernel() { return *kernel_; }
    Flavour flavour() const { return config_.flavour; }
    const MachineConfig& config() const { return config_; }
    // The values of the service entry that boot wrote ("HKLM\...\TSNumber").
    const std::vector<std::string>& written_values() const { return written_values_; }
    // One line per driver entry boot acted on: "QvxTch: loaded (Start 1)", or why it was not.
    const std::vector<std::string>& driver_report() const { return driver_report_; }
    bool qvxtch_loaded() const { return qvxtch_driver_ != nullptr; }
    NTSTATUS device_start_status() const { return device_start_status_; }
    nt::DevNode* device_node() const { return node_; }

  private:
    // The drivers boot loaded from service entries, as the service control manager sees them:
    // running until shutdown; a stop request is refused as the platform refuses it for a driver
    // whose device is in use (the host unloads drivers only at shutdown).
    class HostedDrivers : public win::ServiceHost {
      public:
        void Add(std::string service);
        std::vector<std::string> Names() const;
        void Clear();
        bool IsRunning(std::string_view service) override;
        DWORD Stop(std::string_view service) override;

      private:
        mutable std::mutex mutex_;
        std::vector<std::string> names_;
    };

    bool LoadServiceDrivers(std::string* error);
    void HostServices();
    bool MakeSimulatedPorts(std::string* error);
    bool LoadSystemDrivers(std::string* error);
    drivers::SerialPortTable PortTable();
    void StartDevice();
    void RemoveDevice();
    void UnloadDrivers();

    Clock& clock_;
    reg::Store& store_;
    MachineConfig config_;
    backends::PointerSink& pointer_;
    backends::BeepSink& beep_;
    // Before the kernel: they outlive it.
    nt::StoreRegistryBackend registry_backend_;
    nt::StoreEventLogSink event_log_sink_;
    EventLogEcho event_log_{event_log_sink_};  // the kernel's sink: the store, then the echo
    std::vector<std::unique_ptr<SimulatedPort>> simulated_ports_;
    std::unique_ptr<nt::Kernel> kernel_;

    nt::DRIVER_OBJECT* serial_driver_ = nullptr;
    nt::DRIVER_OBJECT* beep_driver_ = nullptr;
    nt::DRIVER_OBJECT* mouse_class_driver_ = nullptr;
    // The drivers loaded from service entries, in load order; QvxTch's is also qvxtch_driver_.
    std::vector<std::pair<std::string, nt::DRIVER_OBJECT*>> service_drivers_;
    std::vector<std::string> driver_report_;
    HostedDrivers hosted_;
    bool hosting_ = false;
    nt::DRIVER_OBJECT* qvxtch_driver_ = nullptr;
    nt::DevNode* node_ = nullptr;
    NTSTATUS device_start_status_ = STATUS_SUCCESS;
    std::vector<std::string> written_values_;
    bool shut_down_ = false;
};

}  // namespace qvx::host
