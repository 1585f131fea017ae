// Where a process's device handles go: the in-process kernel (tests, and qvxhost itself) or
// the host's socket. Handles here are the gateway's own numbers, not the process's HANDLEs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/base/status.h"
#include "platform/registry/registry_types.h"
#include "platform/win32/win_types.h"

namespace win {

// The request thread of an overlapped call hears through this when its request has left for the
// device: written to the host's socket whole (the host then orders a CancelIo sent later after
// it), or handed to the in-process kernel. The overlapped call returns only then, so that a
// CancelIo made next is never ahead of the request. Gateways call RequestSent() once per
// request; it does nothing on a thread that set no hook.
class ScopedRequestSentHook {
  public:
    explicit ScopedRequestSentHook(std::function<void()> sent);
    ~ScopedRequestSentHook();
    ScopedRequestSentHook(const ScopedRequestSentHook&) = delete;
    ScopedRequestSentHook& operator=(const ScopedRequestSentHook&) = delete;

  private:
    friend void RequestSent();
    std::function<void()> sent_;
    ScopedRequestSentHook* previous_;
};
void RequestSent();

class DeviceGateway {
  public:
    struct Result {
        NTSTATUS status = STATUS_SUCCESS;
        std::uint32_t information = 0;
    };
    virtual ~DeviceGateway() = default;
    // name: the Win32 name as given ("\\.\QvxTch0", "\\?\..." interface paths), UTF-16.
    virtual NTSTATUS Open(std::u16string_view name, ACCESS_MASK access, ULONG share,
                          std::uint64_t* device) = 0;
    virtual Result DeviceControl(std::uint64_t device, ULONG code,
                                 std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output) = 0;
    virtual Result Read(std::uint64_t device, std::span<std::uint8_t> buffer) = 0;
    virtual Result Write(std::uint64_t device, std::span<const std::uint8_t> data) = 0;
    virtual NTSTATUS Close(std::uint64_t device) = 0;
    // Cancels the device's requests under way in this process (CancelIo); they complete with
    // STATUS_CANCELLED.
    virtual NTSTATUS Cancel(std::uint64_t device) = 0;
};

}  // namespace win
