// Calls that come from the backends' own threads (a tty's reader, a simulated line's clock
// thread, the input queue's time-out thread) act as the platform's interrupt and deferred-call
// context: while one runs, the thread is bound to a thread record of the kernel at dispatch
// level, so that the requests it completes, and the completion routines of the drivers above,
// run as they would after a port's interrupt. A thread already bound keeps its binding. The
// deferred calls queued meanwhile run on the thread when the scope ends, as they run after an
// interrupt on its processor, rather than each waking the kernel's deferred-call thread.
#pragma once

#include <optional>

#include "platform/nt/deferred_calls.h"
#include "platform/nt/kernel.h"
#include "platform/nt/thread.h"

namespace qvx::drivers {

class BackendCallScope {
  public:
    explicit BackendCallScope(nt::Kernel& kernel) {
        if (nt::CurrentThreadOrNull() != nullptr) return;
        thread_.kernel = &kernel;
        thread_.irql = nt::DISPATCH_LEVEL;
        thread_.name = "serial line";
        binding_.emplace(&thread_);
        interrupt_.emplace(kernel.deferred());
    }
    BackendCallScope(const BackendCallScope&) = delete;
    BackendCallScope& operator=(const BackendCallScope&) = delete;

  private:
    nt::KTHREAD thread_;
    std::optional<nt::ThreadBinding> binding_;
    // Ends before the binding: the calls it runs need the thread at dispatch level.
    std::optional<nt::DeferredCalls::InterruptScope> interrupt_;
};

}  // namespace qvx::drivers
