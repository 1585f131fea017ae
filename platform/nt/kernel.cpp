// The kernel object: its parts, its first thread and its rule checks.
#include "platform/nt/kernel.h"

#include <cstdio>
#include <cstdlib>

#include "platform/nt/deferred_calls.h"
#include "platform/nt/device_interface.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/error_log.h"
#include "platform/nt/fault_injection.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel_registry.h"
#include "platform/nt/object_names.h"
#include "platform/nt/pnp.h"
#include "platform/nt/pool.h"
#include "platform/nt/power.h"
#include "platform/nt/wmi.h"

namespace nt {

namespace {

// Default handler: prints the kind's name and the text to stderr and flushes it so the message is
// not lost when abort() ends the process.
void AbortOnViolation(const Violation& violation) {
    std::fprintf(stderr, "kernel rule broken (%s): %s\n", ViolationName(violation.kind),
                 violation.text.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// Gives each kind the short name used in reports; any value outside the listed kinds gets "?".
const char* ViolationName(ViolationKind kind) {
    switch (kind) {
        case ViolationKind::WaitAbovePassive:
            return "wait above passive level";
        case ViolationKind::PageableAbovePassive:
            return "pageable call above passive level";
        case ViolationKind::IrqlMismatch:
            return "level mismatch";
        case ViolationKind::SpinLockMisuse:
            return "spin lock misuse";
        case ViolationKind::IrpStackOverflow:
            return "no stack location left";
        case ViolationKind::IrpCompletedWithCancelRoutine:
            return "completed with cancel routine";
        case ViolationKind::IrpCompletedTwice:
            return "request completed twice";
        case ViolationKind::IrpFreedWhileInUse:
            return "request freed while the I/O manager owns it";
        case ViolationKind::DriverIrpReachedIoCompletion:
            return "driver's request not taken back";
        case ViolationKind::RemoveLockMisuse:
            return "remove lock misuse";
        case ViolationKind::BadPoolFree:
            return "bad pool free";
        case ViolationKind::DpcMisuse:
            return "deferred call misuse";
    }
    return "?";
}

// Members initialize in declaration order, so options_ is ready when system_thread_ builds its
// name (the default options give "kernel.main"), and binding_ then binds the constructing thread
// to that record. The parts that take *this are made after the pool, fault injector, namespace,
// error log and registry, and the deferred calls come last.
Kernel::Kernel(qvx::Clock& clock, KernelOptions options)
    : clock_(clock),
      options_(std::move(options)),
      system_thread_{.kernel = this, .name = options_.name + ".main"},
      binding_(&system_thread_),
      violation_handler_(AbortOnViolation),
      pool_(std::make_unique<Pool>()),
      faults_(std::make_unique<FaultInjector>()),
      names_(std::make_unique<ObjectNamespace>()),
      error_log_(std::make_unique<ErrorLog>()),
      registry_(std::make_unique<KernelRegistry>()),
      interfaces_(std::make_unique<DeviceInterfaces>(*this)),
      wmi_(std::make_unique<WmiRegistry>(*this)),
      drivers_(std::make_unique<DriverLoader>(*this)),
      pnp_(std::make_unique<PnpManager>(*this)),
      power_(std::make_unique<PowerManager>(*this)),
      deferred_(std::make_unique<DeferredCalls>(*this)) {}

Kernel::~Kernel() {
    // Stopping the deferred-call and worker threads first keeps them from running while the parts
    // below are torn down.
    Shutdown();
    // The parts go in reverse order; drivers before the pool their blocks came from.
    deferred_.reset();
    power_.reset();
    pnp_.reset();
    // Parts not reset here are destroyed with the members after this body, in reverse declaration
    // order.
    drivers_.reset();
}

void Kernel::Shutdown() {
    deferred_->Stop();
}

// The violation is recorded and the handler copied while the mutex is held. The handler runs only
// after the lock is released, so it may call violations() or set_violation_handler() without
// deadlocking on the non-recursive mutex.
void Kernel::Violate(ViolationKind kind, std::string text) {
    ViolationHandler handler;
    Violation violation{kind, std::move(text)};
    {
        std::lock_guard held(violations_mutex_);
        violations_.push_back(violation);
        handler = violation_handler_;
    }
    handler(violation);
}

void Kernel::set_violation_handler(ViolationHandler handler) {
    std::lock_guard held(violations_mutex_);
    // An empty handler restores the default aborting one, so Violate always has something to call.
    violation_handler_ = handler ? std::move(handler) : ViolationHandler(AbortOnViolation);
}

std::vector<Violation> Kernel::violations() const {
    std::lock_guard held(violations_mutex_);
    // Returns a copy, so the caller can read it while other threads keep reporting.
    return violations_;
}

qvx::ClockThread Kernel::StartSystemThread(std::string name, std::function<void()> body) {
    // name is captured by copy because the clock gets it and the new thread also uses it after
    // this call returns.
    return clock_.start_thread(name, [this, name, body = std::move(body)] {
        // The thread record lives on the new thread's stack and stays bound for the whole body.
        KTHREAD thread{.kernel = this, .name = name};
        ThreadBinding bound(&thread);
        body();
        // Runs after body returns, while the binding still holds, so it sees the same thread
        // record the body used.
        DeliverFinishedIrps(&thread);
    });
}

}  // namespace nt
