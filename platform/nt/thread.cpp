// The per-OS-thread binding to a kernel thread record.
#include "platform/nt/thread.h"

#include <cstdio>
#include <cstdlib>

namespace nt {

namespace {
// Each OS thread has its own binding, which starts unbound.
thread_local KTHREAD* tls_thread = nullptr;
}

PKTHREAD CurrentThreadOrNull() {
    return tls_thread;
}

PKTHREAD KeGetCurrentThread() {
    // Aborts instead of returning nullptr, so callers never get a null record.
    if (tls_thread == nullptr) {
        std::fprintf(stderr, "kernel called from a thread that is bound to no kernel thread\n");
        std::abort();
    }
    return tls_thread;
}

Kernel& CurrentKernel() {
    return *KeGetCurrentThread()->kernel;
}

void BindCurrentThread(KTHREAD* thread) {
    tls_thread = thread;
}

// Saves the binding it replaces so the destructor can restore it. Bindings must therefore end on
// the same thread, innermost first.
ThreadBinding::ThreadBinding(KTHREAD* thread) : previous_(tls_thread) {
    tls_thread = thread;
}

ThreadBinding::~ThreadBinding() {
    tls_thread = previous_;
}

}  // namespace nt
