// Where a process's device handles go: the in-process kernel (tests, and qvxhost itself) or
// the host's socket. Handles here are the gateway's own numbers, not the process's HANDLEs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/status.h"
#include "platform/registry/registry_types.h"
#include "platform/win32/win_types.h"

namespace win {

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
