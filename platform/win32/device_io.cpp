// Device handles and the calls on them, through the process's device gateway.
#include "platform/win32/device_io.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <span>
#include <utility>

#include "platform/base/strings.h"
#include "platform/win32/device_request_threads.h"
#include "platform/win32/event.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nt_status_error.h"
#include "platform/win32/process.h"

namespace win {

namespace {

// The severity in a status's top two bits: 3 is an error; 1 (information) and 0 (success) are
// successes, and 2 a warning (STATUS_BUFFER_OVERFLOW: the output holds part of the record),
// which fails the call but still transfers data.
bool IsError(NTSTATUS status) {
    return (static_cast<std::uint32_t>(status) >> 30) == 3;
}

thread_local std::string last_connection_message;

// What a device handle stands for: the gateway's open device. CloseHandle (or the process's end)
// closes the device at once, as the platform cleans up a file at its last handle's close: the
// calls still running on it hold the gateway and the device's number, not the handle, and the
// driver cancels what they wait for. The handle's overlapped requests have ended by the time
// the close returns.
class DeviceHandle : public KernelObject {
  public:
    DeviceHandle(std::shared_ptr<DeviceGateway> gateway, std::uint64_t device, ACCESS_MASK access,
                 qvx::Clock* overlapped_clock)
        : gateway_(std::move(gateway)), device_(device), access_(access) {
        if (overlapped_clock != nullptr)
            requests_ = std::make_unique<DeviceRequestThreads>(*overlapped_clock);
    }
    ~DeviceHandle() override {
        gateway_->Close(device_);
        if (requests_ != nullptr) requests_->Stop();
    }

    const std::shared_ptr<DeviceGateway>& gateway() const { return gateway_; }
    std::uint64_t device() const { return device_; }
    bool may_read() const { return (access_ & (GENERIC_ALL | GENERIC_READ | FILE_READ_DATA)) != 0; }
    bool may_write() const {
        return (access_ & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    }
    // nullptr for a handle opened without FILE_FLAG_OVERLAPPED.
    DeviceRequestThreads* overlapped_requests() const { return requests_.get(); }

  private:
    const std::shared_ptr<DeviceGateway> gateway_;
    const std::uint64_t device_;
    const ACCESS_MASK access_;
    std::unique_ptr<DeviceRequestThreads> requests_;
};

std::shared_ptr<DeviceHandle> DeviceOf(HANDLE handle) {
    return Process::Current().Object<DeviceHandle>(handle);
}

// What a call needs of the handle while its request runs; the handle itself is let go, so that
// CloseHandle on another thread closes the device now rather than after this call.
std::pair<std::shared_ptr<DeviceGateway>, std::uint64_t> Release(
    std::shared_ptr<DeviceHandle> device) {
    return {device->gateway(), device->device()};
}

// The call's result as the platform gives it: TRUE for a success status; FALSE with the status's
// error otherwise. The count is the driver's for a success or a warning, 0 for an error.
BOOL Finish(const DeviceGateway::Result& result, DWORD* count) {
    if (count != nullptr) *count = IsError(result.status) ? 0 : result.information;
    if (NT_SUCCESS(result.status)) return TRUE;
    return Fail(RtlNtStatusToDosError(result.status));
}

ULONG_PTR StatusWord(NTSTATUS status) {
    return static_cast<std::uint32_t>(status);
}

// What a request does once it has its handle's gateway and device number.
using Request = std::function<DeviceGateway::Result(DeviceGateway&, std::uint64_t)>;

// The end of a request that has an OVERLAPPED: bytes, then status, then the event, in one step
// under the clock's lock, so that a wait on either sees both.
void Complete(qvx::Clock& clock, OVERLAPPED* overlapped, const std::shared_ptr<Event>& event,
              const DeviceGateway::Result& result) {
    clock.update([&] {
        std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh)
            .store(IsError(result.status) ? 0 : result.information);
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(StatusWord(result.status));
        if (event != nullptr) event->Set();
    });
}

// Runs the request as the handle and the OVERLAPPED ask: at once without an OVERLAPPED; at once
// with the OVERLAPPED filled in for a handle opened without FILE_FLAG_OVERLAPPED; otherwise on
// one of the handle's request threads, FALSE with ERROR_IO_PENDING.
BOOL Start(std::shared_ptr<DeviceHandle> device, OVERLAPPED* overlapped, DWORD* count,
           Request request) {
    if (overlapped == nullptr) {
        const auto [gateway, number] = Release(std::move(device));
        return Finish(request(*gateway, number), count);
    }
    // The handle is held until its request thread has the request: a CloseHandle meanwhile on
    // another thread then stops the request threads only after this one is handed over.
    DeviceRequestThreads* threads = device->overlapped_requests();
    const std::shared_ptr<DeviceGateway> gateway = device->gateway();
    const std::uint64_t number = device->device();
    Process& process = Process::Current();
    std::shared_ptr<Event> event;
    if (overlapped->hEvent != nullptr) {
        event = process.Object<Event>(overlapped->hEvent);
        if (event == nullptr) return Fail(ERROR_INVALID_HANDLE);
    }
    qvx::Clock& clock = process.clock();
    clock.update([&] {
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(StatusWord(STATUS_PENDING));
        std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(0);
        if (event != nullptr) event->Reset();
    });
    if (threads == nullptr) {
        device.reset();  // as a call without an OVERLAPPED: a close meanwhile closes at once
        const DeviceGateway::Result result = request(*gateway, number);
        Complete(clock, overlapped, event, result);
        return Finish(result, count);
    }
    // The call returns once its request has left for the device (written to the host's socket,
    // or handed to the in-process kernel), so that a CancelIo made next is ordered after it. A
    // request that fails before it leaves (a parameter error) ends the wait by ending.
    auto sent = std::make_shared<bool>(false);  // guarded by the clock's lock
    threads->Run([&clock, overlapped, event, gateway, number, sent, request = std::move(request)] {
        DeviceGateway::Result result;
        {
            ScopedRequestSentHook hook([&clock, sent] { clock.update([&] { *sent = true; }); });
            result = request(*gateway, number);
        }
        clock.update([&] { *sent = true; });
        Complete(clock, overlapped, event, result);
    });
    clock.wait_until(
        qvx::kForever, [&] { return *sent; }, "overlapped request sent");
    return Fail(ERROR_IO_PENDING);
}

// "\\.\X" and "\\?\X" whatever separators the caller wrote: the gateway and the kernel know the
// prefixes by their backslashes.
std::u16string DeviceName(std::string_view name) {
    std::string text(name);
    if (text.size() >= 4) {
        text[0] = text[1] = text[3] = '\\';
    }
    return qvx::Utf8ToUtf16(qvx::AnsiToUtf8(text));
}

}  // namespace

std::string LastHostConnectionMessage() {
    return last_connection_message;
}

HANDLE device_io::Open(std::string_view name, DWORD desired_access, DWORD share_mode,
                       DWORD /*creation_disposition*/, DWORD flags_and_attributes) {
    Process& process = Process::Current();
    DWORD error = ERROR_SUCCESS;
    std::string message;
    const std::shared_ptr<DeviceGateway> gateway = process.device_gateway(&error, &message);
    if (gateway == nullptr) {
        last_connection_message = message;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    std::uint64_t device = 0;
    const NTSTATUS status = gateway->Open(DeviceName(name), desired_access, share_mode, &device);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    qvx::Clock* overlapped_clock =
        (flags_and_attributes & FILE_FLAG_OVERLAPPED) != 0 ? &process.clock() : nullptr;
    const HANDLE handle = process.AddHandle(
        std::make_shared<DeviceHandle>(gateway, device, desired_access, overlapped_clock));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool device_io::IsDevice(HANDLE handle) {
    return DeviceOf(handle) != nullptr;
}

bool device_io::GatewayDevice(HANDLE handle, std::shared_ptr<DeviceGateway>* gateway,
                              std::uint64_t* device) {
    const auto opened = DeviceOf(handle);
    if (opened == nullptr) return false;
    *gateway = opened->gateway();
    *device = opened->device();
    return true;
}

BOOL device_io::Read(HANDLE handle, void* buffer, DWORD bytes_to_read, DWORD* bytes_read,
                     OVERLAPPED* overlapped) {
    if (bytes_read != nullptr) *bytes_read = 0;
    auto device = DeviceOf(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!device->may_read()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytes_to_read > 0) return Fail(ERROR_NOACCESS);
    const std::span<std::uint8_t> into(static_cast<std::uint8_t*>(buffer), bytes_to_read);
    return Start(std::move(device), overlapped, bytes_read,
                 [into](DeviceGateway& gateway, std::uint64_t number) {
                     return gateway.Read(number, into);
                 });
}

BOOL device_io::Write(HANDLE handle, const void* buffer, DWORD bytes_to_write, DWORD* bytes_written,
                      OVERLAPPED* overlapped) {
    if (bytes_written != nullptr) *bytes_written = 0;
    auto device = DeviceOf(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!device->may_write()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytes_to_write > 0) return Fail(ERROR_NOACCESS);
    const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(buffer),
                                             bytes_to_write);
    return Start(std::move(device), overlapped, bytes_written,
                 [data](DeviceGateway& gateway, std::uint64_t number) {
                     return gateway.Write(number, data);
                 });
}

BOOL DeviceIoControl(HANDLE handle, DWORD io_control_code, const void* in_buffer,
                     DWORD in_buffer_size, void* out_buffer, DWORD out_buffer_size,
                     DWORD* bytes_returned, OVERLAPPED* overlapped) {
    if (bytes_returned != nullptr) *bytes_returned = 0;
    auto device = DeviceOf(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // The code's access bits name what the handle must have been opened for.
    const DWORD required = (io_control_code >> 14) & 3;
    if ((required & FILE_READ_ACCESS) != 0 && !device->may_read()) return Fail(ERROR_ACCESS_DENIED);
    if ((required & FILE_WRITE_ACCESS) != 0 && !device->may_write())
        return Fail(ERROR_ACCESS_DENIED);
    if ((in_buffer == nullptr && in_buffer_size > 0) ||
        (out_buffer == nullptr && out_buffer_size > 0))
        return Fail(ERROR_NOACCESS);
    const std::span<const std::uint8_t> input(static_cast<const std::uint8_t*>(in_buffer),
                                              in_buffer_size);
    const std::span<std::uint8_t> output(static_cast<std::uint8_t*>(out_buffer), out_buffer_size);
    return Start(std::move(device), overlapped, bytes_returned,
                 [io_control_code, input, output](DeviceGateway& gateway, std::uint64_t number) {
                     return gateway.DeviceControl(number, io_control_code, input, output);
                 });
}

BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes_transferred,
                         BOOL wait) {
    if (DeviceOf(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    auto under_way = [overlapped] { return !HasOverlappedIoCompleted(overlapped); };
    if (under_way()) {
        if (!wait) return Fail(ERROR_IO_INCOMPLETE);
        Process::Current().clock().wait_until(
            qvx::kForever, [&] { return !under_way(); }, "GetOverlappedResult");
    }
    const NTSTATUS status = static_cast<NTSTATUS>(
        static_cast<std::uint32_t>(std::atomic_ref<ULONG_PTR>(overlapped->Internal).load()));
    const auto information =
        static_cast<std::uint32_t>(std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).load());
    return Finish({status, information}, bytes_transferred);
}

BOOL CancelIo(HANDLE handle) {
    auto device = DeviceOf(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    const auto [gateway, number] = Release(std::move(device));
    const NTSTATUS status = gateway->Cancel(number);
    if (NT_SUCCESS(status)) return TRUE;
    return Fail(RtlNtStatusToDosError(status));
}

}  // namespace win
