// Failures a test asks for, to reach the failure paths of the code under test: the next pool
// allocation, device creation, symbolic link or interface registration fails.
#pragma once

#include <array>
#include <mutex>

namespace nt {

enum class Fault {
    PoolAllocation,         // ExAllocatePoolWithTag returns nullptr
    DeviceCreation,         // IoCreateDevice fails with STATUS_INSUFFICIENT_RESOURCES
    SymbolicLink,           // IoCreateSymbolicLink fails with STATUS_INSUFFICIENT_RESOURCES
    InterfaceRegistration,  // IoRegisterDeviceInterface fails with STATUS_INSUFFICIENT_RESOURCES
    IrpAllocation,          // IoAllocateIrp and IoBuildDeviceIoControlRequest return nullptr
    Count,
};

class FaultInjector {
  public:
    // The call after `skip` further successful calls of that kind fails, `count` times in a row.
    void FailNext(Fault fault, int count = 1, int skip = 0);
    void Clear();
    // Consumes one call of that kind; true when it is to fail.
    bool ShouldFail(Fault fault);

  private:
    struct Plan {
        int skip = 0;
        int count = 0;
    };
    std::mutex mutex_;
    std::array<Plan, static_cast<std::size_t>(Fault::Count)> plans_{};
};

}  // namespace nt
