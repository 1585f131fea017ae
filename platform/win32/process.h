// A user-mode process of the simulated machine: the store and the token its registry calls act
// with, the clock its waits and threads run on, the flavour it answers as, its sandbox folder and
// its table of handles. Win32 calls act for the calling thread's process: the one the thread is
// bound to (ProcessScope, and every thread CreateThread starts), else the program's own process.
//
// A program makes its process once at start (StartProgram); tests make several in one OS
// process (two users on one store, on a virtual clock) and bind threads to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/function_ref.h"
#include "platform/base/handle_table.h"
#include "platform/registry/access_token.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"
#include "platform/win32/flavour.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/win_types.h"

namespace win {

class ProcessThreads;  // thread.h
class DeviceGateway;   // device_gateway.h
struct DisplayLayout;  // display_layout.h

struct ProcessOptions {
    std::string name = "process";
    // Required; they outlive the process.
    qvx::reg::Store* store = nullptr;
    qvx::Clock* clock = nullptr;
    // The token the process acts with; by default the token of this OS process's user
    // (TokenForThisProcess).
    std::optional<qvx::reg::AccessToken> token;
    Flavour flavour = kDefaultFlavour;
    // The machine's state folder: the sandbox of files lives below it. Empty: the folder that
    // holds the store's file (a store in memory has none, and file calls then fail).
    std::filesystem::path state_dir;
};

// The state a layer above this one keeps for each process (the window layer's classes, windows
// and message queues). It lives as long as the process: when the process ends, after its threads
// are joined and its modules detached and before its handles close, each attachment hears
// ProcessEnding(), the last made first, and then goes.
class ProcessAttachment {
  public:
    virtual ~ProcessAttachment() = default;
    virtual void ProcessEnding() {}
};

class Process {
  public:
    explicit Process(ProcessOptions options);
    ~Process();  // closes every handle still open
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The process of the calling thread; aborts with a message when there is none (a program
    // that forgot StartProgram), since no call can act without one.
    static Process& Current();
    static Process* CurrentOrNull();

    // The program's own process: the state folder's store (QVX_STATE_DIR, ...), created when
    // missing, the user's token, the real clock, the flavour of QVX_FLAVOUR (default win2000).
    // It becomes the process of every thread that is bound to no other. ERROR_SUCCESS, or an
    // error with a message for the user (no store, a bad QVX_FLAVOUR).
    static DWORD StartProgram(std::string name, std::unique_ptr<Process>* process,
                              std::string* message);

    const std::string& name() const { return name_; }
    DWORD id() const { return id_; }
    qvx::reg::Store& store() { return store_; }
    // The registry as this process sees it (its token, its open keys).
    qvx::reg::Session& registry() { return registry_; }
    qvx::Clock& clock() { return clock_; }
    Flavour flavour() const { return flavour_.load(std::memory_order_relaxed); }
    // The host's flavour wins once the process is connected to it (any thread may ask meanwhile).
    void set_flavour(Flavour flavour) { flavour_.store(flavour, std::memory_order_relaxed); }
    const std::filesystem::path& state_dir() const { return state_dir_; }

    // Handles of kernel objects. AddHandle never fails; Object gives nullptr for a handle that
    // is not open in this process or stands for another kind of object.
    HANDLE AddHandle(std::shared_ptr<KernelObject> object);
    template <class T>
    std::shared_ptr<T> Object(HANDLE handle) const {
        return std::dynamic_pointer_cast<T>(handles_.get(qvx::HandleValue(handle)));
    }
    std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);
    std::size_t HandleCount() const { return handles_.size(); }

    // The process's current directory, a Windows path ("C:\WINNT"); the file calls keep it.
    std::string CurrentDirectory() const;
    void SetCurrentDirectory(std::string path);

    // The threads CreateThread started in this process; the destructor waits for them to end
    // before anything else goes.
    ProcessThreads& threads() { return *threads_; }

    // Where the process's device handles go (device_io.h): the gateway set (an in-process
    // kernel), else a connection to the host made on first use and kept. nullptr when the host
    // cannot be reached; `error` and `message` then say why (ERROR_FILE_NOT_FOUND: no host).
    void SetDeviceGateway(std::shared_ptr<DeviceGateway> gateway);
    std::shared_ptr<DeviceGateway> device_gateway(DWORD* error = nullptr,
                                                  std::string* message = nullptr);

    // The display layout the process's display calls read (display.h); nullptr (the default):
    // the host's.
    void SetDisplayLayout(std::shared_ptr<const DisplayLayout> layout);
    std::shared_ptr<const DisplayLayout> display_layout() const;

    // The attachment of the layer that `key` names (the address of a variable of that layer),
    // made by `make` on first use; any thread.
    std::shared_ptr<ProcessAttachment> Attachment(
        const void* key, qvx::FunctionRef<std::shared_ptr<ProcessAttachment>()> make);
    // The attachment under `key`, or nullptr when none was made.
    std::shared_ptr<ProcessAttachment> FindAttachment(const void* key) const;

  private:
    friend class ProcessScope;
    void EndAttachments();

    std::string name_;
    DWORD id_;
    qvx::reg::Store& store_;
    qvx::Clock& clock_;
    qvx::reg::Session registry_;
    std::atomic<Flavour> flavour_;
    std::filesystem::path state_dir_;
    qvx::HandleTable<KernelObject> handles_;
    mutable std::mutex directory_mutex_;
    std::string current_directory_;  // guarded by directory_mutex_
    std::unique_ptr<ProcessThreads> threads_;
    std::mutex gateway_mutex_;
    std::shared_ptr<DeviceGateway> device_gateway_;  // guarded by gateway_mutex_
    mutable std::mutex display_mutex_;
    std::shared_ptr<const DisplayLayout> display_layout_;  // guarded by display_mutex_
    mutable std::mutex attachments_mutex_;
    // In the order they were made; guarded by attachments_mutex_.
    std::vector<std::pair<const void*, std::shared_ptr<ProcessAttachment>>> attachments_;
};

// Binds the calling thread to a process for the scope's life (and puts back what was bound).
class ProcessScope {
  public:
    explicit ProcessScope(Process& process);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

  private:
    Process* previous_;
};

// CloseHandle for every kind of handle of the calling process.
BOOL CloseHandle(HANDLE handle);

// The pseudo-handle that names the calling process in calls that take a process handle
// (OpenProcessToken), and the calling process's id.
inline HANDLE const kCurrentProcessHandle = INVALID_HANDLE_VALUE;
inline HANDLE GetCurrentProcess() {
    return kCurrentProcessHandle;
}
DWORD GetCurrentProcessId();

}  // namespace win
