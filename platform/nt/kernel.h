// One simulated PC's kernel: the clock it runs on, its threads and levels, memory, the object
// namespace, deferred calls and workers, Plug and Play, power, WMI, the error log and the
// registry view. Tests make one per test on a virtual clock; the host makes one on the real
// clock. The kernel calls (nt::IoCallDriver, nt::KeSetTimer, ...) find it through the objects
// they are given or through the calling thread's binding (thread.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/nt/irql.h"
#include "platform/nt/thread.h"
#include "platform/nt/violation.h"

namespace nt {

class DeferredCalls;
class DeviceInterfaces;
class DriverLoader;
class ErrorLog;
class FaultInjector;
class KernelRegistry;
class ObjectNamespace;
class PnpManager;
class Pool;
class PowerManager;
class WmiRegistry;

struct KernelOptions {
    std::string name = "kernel";
    // The Windows 2000 flavour offers WDM 1.10; the WDM flavour of Windows 98 only 1.0.
    bool wdm_1_10 = true;
};

class Kernel {
  public:
    // Binds the calling thread as the kernel's first system thread (passive level, system
    // account) until the kernel is destroyed.
    explicit Kernel(qvx::Clock& clock, KernelOptions options = {});
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    qvx::Clock& clock() const { return clock_; }
    const KernelOptions& options() const { return options_; }
    KTHREAD* system_thread() { return &system_thread_; }

    // Reports a breach of the kernel's rules (violation.h). The default handler prints it and
    // aborts; every violation is also kept for violations().
    void Violate(ViolationKind kind, std::string text);
    void set_violation_handler(ViolationHandler handler);
    std::vector<Violation> violations() const;

    // Starts a kernel thread on the clock: system account, passive level.
    qvx::ClockThread StartSystemThread(std::string name, std::function<void()> body);

    // Stops the deferred-call and worker threads (calls not yet run are dropped). The
    // destructor does it too; a test calls it before reading what the pool still holds.
    void Shutdown();

    Pool& pool() { return *pool_; }
    FaultInjector& faults() { return *faults_; }
    ObjectNamespace& names() { return *names_; }
    DeferredCalls& deferred() { return *deferred_; }
    DriverLoader& drivers() { return *drivers_; }
    PnpManager& pnp() { return *pnp_; }
    PowerManager& power() { return *power_; }
    WmiRegistry& wmi() { return *wmi_; }
    ErrorLog& error_log() { return *error_log_; }
    DeviceInterfaces& interfaces() { return *interfaces_; }
    KernelRegistry& registry() { return *registry_; }
    KSPIN_LOCK& cancel_lock() { return cancel_lock_; }
    // Guards device stacks (attach, detach), driver device lists and device deletion.
    std::mutex& device_mutex() { return device_mutex_; }

  private:
    qvx::Clock& clock_;
    KernelOptions options_;
    KTHREAD system_thread_;
    ThreadBinding binding_;
    KSPIN_LOCK cancel_lock_;
    std::mutex device_mutex_;

    mutable std::mutex violations_mutex_;
    ViolationHandler violation_handler_;
    std::vector<Violation> violations_;

    std::unique_ptr<Pool> pool_;
    std::unique_ptr<FaultInjector> faults_;
    std::unique_ptr<ObjectNamespace> names_;
    std::unique_ptr<ErrorLog> error_log_;
    std::unique_ptr<KernelRegistry> registry_;
    std::unique_ptr<DeviceInterfaces> interfaces_;
    std::unique_ptr<WmiRegistry> wmi_;
    std::unique_ptr<DriverLoader> drivers_;
    std::unique_ptr<PnpManager> pnp_;
    std::unique_ptr<PowerManager> power_;
    std::unique_ptr<DeferredCalls> deferred_;
};

}  // namespace nt
