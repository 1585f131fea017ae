// The device gateway over an in-process kernel's user process.
#include "platform/win32/kernel_gateway.h"

#include <utility>

#include "platform/nt/user_process.h"
#include "platform/win32/process.h"

namespace win {

namespace {

class KernelGateway final : public DeviceGateway {
  public:
    KernelGateway(nt::Kernel& kernel, std::string process_name, std::string user_sid)
        : process_(kernel, std::move(process_name), std::move(user_sid)) {}

    NTSTATUS Open(std::u16string_view name, ACCESS_MASK access, ULONG share,
                  std::uint64_t* device) override {
        HANDLE handle = nullptr;
        const NTSTATUS status = process_.CreateFile(name, access, share, &handle);
        if (NT_SUCCESS(status)) *device = qvx::HandleValue(handle);
        return status;
    }
    Result DeviceControl(std::uint64_t device, ULONG code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output) override {
        RequestSent();
        return Convert(process_.DeviceIoControl(Handle(device), code, input, output));
    }
    Result Read(std::uint64_t device, std::span<std::uint8_t> buffer) override {
        RequestSent();
        return Convert(process_.ReadFile(Handle(device), buffer));
    }
    Result Write(std::uint64_t device, std::span<const std::uint8_t> data) override {
        RequestSent();
        return Convert(process_.WriteFile(Handle(device), data));
    }
    NTSTATUS Close(std::uint64_t device) override { return process_.CloseHandle(Handle(device)); }
    NTSTATUS Cancel(std::uint64_t device) override { return process_.CancelIo(Handle(device)); }

  private:
    static HANDLE Handle(std::uint64_t device) {
        return qvx::ToHandle(static_cast<std::uintptr_t>(device));
    }
    static Result Convert(const nt::IoResult& result) {
        return {result.status, static_cast<std::uint32_t>(result.information)};
    }

    nt::UserProcess process_;
};

}  // namespace

namespace {
thread_local ScopedRequestSentHook* request_sent_hook = nullptr;
}  // namespace

ScopedRequestSentHook::ScopedRequestSentHook(std::function<void()> sent)
    : sent_(std::move(sent)), previous_(request_sent_hook) {
    request_sent_hook = this;
}

ScopedRequestSentHook::~ScopedRequestSentHook() {
    request_sent_hook = previous_;
}

void RequestSent() {
    ScopedRequestSentHook* hook = request_sent_hook;
    if (hook == nullptr || !hook->sent_) return;
    // Once per request: a gateway that calls another one's call does not count twice.
    std::function<void()> sent = std::move(hook->sent_);
    hook->sent_ = nullptr;
    sent();
}

std::shared_ptr<DeviceGateway> MakeKernelGateway(nt::Kernel& kernel, std::string process_name,
                                                 std::string user_sid) {
    return std::make_shared<KernelGateway>(kernel, std::move(process_name), std::move(user_sid));
}

void ConnectToKernel(Process& process, nt::Kernel& kernel) {
    // The kernel names the system account by no SID (its user settings are the default ones).
    const qvx::reg::Sid user = process.registry().Token().User();
    const std::string sid = user == qvx::reg::Sid::LocalSystem() ? "" : user.ToString();
    process.SetDeviceGateway(MakeKernelGateway(kernel, process.name(), sid));
}

}  // namespace win
