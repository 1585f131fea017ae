// Kernel threads: which kernel, which interrupt request level and which user each OS thread acts
// for. Every thread that calls into the kernel stand-in is bound to a thread record: the thread
// that made the kernel, the kernel's own deferred-call and worker threads, and user-mode callers.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/nt/types.h"

namespace nt {

class Kernel;
class UserProcess;
struct IRP;

struct KTHREAD {
    Kernel* kernel = nullptr;
    KIRQL irql = PASSIVE_LEVEL;
    std::string name;
    // The user the thread acts for, as a SID text ("S-1-5-21-..."); empty for the system account,
    // whose per-user settings are those of .DEFAULT.
    std::string user_sid;
    UserProcess* process = nullptr;  // nullptr for system threads

    // Requests made for this thread whose last stage (status, output, event) runs in the thread
    // itself, as the platform finishes them in the requesting thread's context: at once when the
    // thread completes its own request at passive level, else at its next wait or when it
    // lowers its level to passive. Guarded by the clock's lock.
    std::vector<IRP*> finished_irps;
    std::atomic<int> finished_count{0};
};
using PKTHREAD = KTHREAD*;

// The calling thread's record. Calling the kernel from an unbound thread is a programming error
// of the caller and aborts.
PKTHREAD KeGetCurrentThread();
// nullptr when the calling thread is not bound.
PKTHREAD CurrentThreadOrNull();
// The kernel of the calling thread.
Kernel& CurrentKernel();

// Binds the calling OS thread for the rest of its life (the kernel's own clock threads).
void BindCurrentThread(KTHREAD* thread);

// Binds the calling OS thread to a thread record for the binding's lifetime; the previous binding
// comes back when it ends, so bindings nest.
class ThreadBinding {
  public:
    explicit ThreadBinding(KTHREAD* thread);
    ~ThreadBinding();
    ThreadBinding(const ThreadBinding&) = delete;
    ThreadBinding& operator=(const ThreadBinding&) = delete;

  private:
    KTHREAD* previous_;
};

}  // namespace nt
