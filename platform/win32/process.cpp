// The process record and the binding of threads to it.
#include "platform/win32/process.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/registry/caller_token.h"
#include "platform/registry/state_dir.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/thread.h"

namespace win {

namespace {

thread_local Process* bound_process = nullptr;
// The program's own process (StartProgram): the process of every unbound thread.
std::atomic<Process*> program_process{nullptr};

// What StartProgram owns on the program's behalf: they outlive the process they serve.
struct ProgramParts {
    std::unique_ptr<qvx::reg::Store> store;
    qvx::RealClock clock;
};

DWORD NextProcessId() {
    // Processes made inside one OS process (tests) get ids of their own, multiples of four as
    // the platform's are, above any Unix process id a program takes.
    static std::atomic<DWORD> next{0x40000000};
    return next.fetch_add(4);
}

std::filesystem::path FolderOf(const qvx::reg::Store& store) {
    if (store.File().empty() || store.File() == ":memory:") return {};
    return std::filesystem::path(store.File()).parent_path();
}

}  // namespace

Process::Process(ProcessOptions options)
    : name_(std::move(options.name)),
      id_(NextProcessId()),
      store_(*options.store),
      clock_(*options.clock),
      registry_(store_,
                options.token ? std::move(*options.token) : qvx::reg::TokenForThisProcess(store_)),
      flavour_(options.flavour),
      state_dir_(options.state_dir.empty() ? FolderOf(store_) : std::move(options.state_dir)),
      threads_(std::make_unique<ProcessThreads>(clock_)) {}

Process::~Process() {
    // The host's events stop first: a handler still running finishes before anything of the
    // process it acts for goes.
    std::shared_ptr<DeviceGateway> gateway;
    {
        std::lock_guard held(gateway_mutex_);
        gateway = device_gateway_;
    }
    if (auto link = std::dynamic_pointer_cast<HostLink>(gateway)) link->SetEventHandler({});
    gateway.reset();
    threads_->JoinAll();
    // As at the platform's process exit: the modules hear of their detach before the handles
    // close.
    FreeProcessModules(*this);
    EndAttachments();
    handles_.for_each([this](std::uintptr_t value, const auto&) { handles_.remove(value); });
    Process* self = this;
    program_process.compare_exchange_strong(self, nullptr);
}

Process& Process::Current() {
    Process* process = CurrentOrNull();
    if (process == nullptr) {
        std::fputs("win32: a call was made outside any process (no StartProgram)\n", stderr);
        std::abort();
    }
    return *process;
}

Process* Process::CurrentOrNull() {
    return bound_process != nullptr ? bound_process : program_process.load();
}

DWORD Process::StartProgram(std::string name, std::unique_ptr<Process>* process,
                            std::string* message) {
    Flavour flavour = kDefaultFlavour;
    if (const char* text = std::getenv("QVX_FLAVOUR"); text != nullptr && *text != '\0') {
        const auto parsed = ParseFlavour(text);
        if (!parsed) {
            *message = "QVX_FLAVOUR=" + std::string(text) +
                       " is not a flavour (win95, win98, nt4 or win2000)";
            return ERROR_INVALID_PARAMETER;
        }
        flavour = *parsed;
    }
    // The parts live as long as the program: a process that ends early may still have
    // threads of the program waiting on the clock.
    static ProgramParts* parts = new ProgramParts;
    if (!parts->store) {
        if (const DWORD failed = qvx::reg::Store::OpenDefault(&parts->store, message))
            return failed;
    }
    ProcessOptions options;
    options.name = std::move(name);
    options.store = parts->store.get();
    options.clock = &parts->clock;
    options.flavour = flavour;
    auto made = std::make_unique<Process>(std::move(options));
    made->id_ = static_cast<DWORD>(getpid());
    program_process.store(made.get());
    *process = std::move(made);
    return ERROR_SUCCESS;
}

HANDLE Process::AddHandle(std::shared_ptr<KernelObject> object) {
    return qvx::ToHandle(handles_.insert(std::move(object)));
}

std::shared_ptr<KernelObject> Process::RemoveHandle(HANDLE handle) {
    return handles_.remove(qvx::HandleValue(handle));
}

ProcessScope::ProcessScope(Process& process) : previous_(bound_process) {
    bound_process = &process;
}

ProcessScope::~ProcessScope() {
    bound_process = previous_;
}

std::string Process::CurrentDirectory() const {
    std::lock_guard lock(directory_mutex_);
    return current_directory_;
}

void Process::SetCurrentDirectory(std::string path) {
    std::lock_guard lock(directory_mutex_);
    current_directory_ = std::move(path);
}

DWORD GetCurrentProcessId() {
    return Process::Current().id();
}

void Process::SetDeviceGateway(std::shared_ptr<DeviceGateway> gateway) {
    std::lock_guard held(gateway_mutex_);
    device_gateway_ = std::move(gateway);
}

std::shared_ptr<DeviceGateway> Process::device_gateway(DWORD* error, std::string* message) {
    std::lock_guard held(gateway_mutex_);
    DWORD result = ERROR_SUCCESS;
    std::string text;
    // A failed connection is not kept: the host may be running by the next call.
    if (device_gateway_ == nullptr) result = ConnectToHost(&device_gateway_, &text);
    if (error != nullptr) *error = result;
    if (message != nullptr) *message = std::move(text);
    return device_gateway_;
}

void Process::SetDisplayLayout(std::shared_ptr<const DisplayLayout> layout) {
    std::lock_guard held(display_mutex_);
    display_layout_ = std::move(layout);
}

std::shared_ptr<const DisplayLayout> Process::display_layout() const {
    std::lock_guard held(display_mutex_);
    return display_layout_;
}

std::shared_ptr<ProcessAttachment> Process::Attachment(
    const void* key, qvx::FunctionRef<std::shared_ptr<ProcessAttachment>()> make) {
    std::lock_guard held(attachments_mutex_);
    for (const auto& [found_key, attachment] : attachments_)
        if (found_key == key) return attachment;
    attachments_.emplace_back(key, make());
    return attachments_.back().second;
}

std::shared_ptr<ProcessAttachment> Process::FindAttachment(const void* key) const {
    std::lock_guard held(attachments_mutex_);
    for (const auto& [found_key, attachment] : attachments_)
        if (found_key == key) return attachment;
    return nullptr;
}

void Process::EndAttachments() {
    // The last made first: a layer made on top of another's state ends before it. Each one ends
    // with no lock held, so that its ending may still find the others.
    for (;;) {
        std::shared_ptr<ProcessAttachment> last;
        {
            std::lock_guard held(attachments_mutex_);
            if (attachments_.empty()) return;
            last = attachments_.back().second;
        }
        last->ProcessEnding();
        std::lock_guard held(attachments_mutex_);
        attachments_.erase(std::find_if(attachments_.begin(), attachments_.end(),
                                        [&](const auto& entry) { return entry.second == last; }));
    }
}

BOOL CloseHandle(HANDLE handle) {
    if (Process::Current().RemoveHandle(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

}  // namespace win
