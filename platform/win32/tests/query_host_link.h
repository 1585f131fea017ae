// A stand-in for the link to qvxhost in tests of code that only queries the host: the test
// answers Call; every device request fails with STATUS_NOT_IMPLEMENTED and events are dropped.
#pragma once

#include "platform/win32/host_connection.h"

namespace win::testing {

class QueryHostLink : public HostLink {
  public:
    void SetEventHandler(EventHandler) override {}
    NTSTATUS Open(std::u16string_view, ACCESS_MASK, ULONG, std::uint64_t*) override {
        return STATUS_NOT_IMPLEMENTED;
    }
    Result DeviceControl(std::uint64_t, ULONG, std::span<const std::uint8_t>,
                         std::span<std::uint8_t>) override {
        return {STATUS_NOT_IMPLEMENTED, 0};
    }
    Result Read(std::uint64_t, std::span<std::uint8_t>) override {
        return {STATUS_NOT_IMPLEMENTED, 0};
    }
    Result Write(std::uint64_t, std::span<const std::uint8_t>) override {
        return {STATUS_NOT_IMPLEMENTED, 0};
    }
    NTSTATUS Close(std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS Cancel(std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
};

}  // namespace win::testing
