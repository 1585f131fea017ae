// Power: passing power requests down (PoCallDriver), recording a device's state, requesting a
// device power request with a completion callback, and the system power requests the power
// manager sends to a device node.
#pragma once

#include "platform/nt/device_object.h"
#include "platform/nt/power_types.h"

namespace nt {

class DevNode;

// On the Windows 2000 flavour a request for a pageable-power device passed at dispatch level is
// handed to a worker thread (STATUS_PENDING); with WDM 1.0 alone that is the driver's job, and
// passing it at dispatch level is a violation.
NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void PoStartNextPowerIrp(IRP* irp);
// Records the device's new state; returns the previous one.
POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE type, POWER_STATE state);

using PREQUEST_POWER_COMPLETE = void (*)(DEVICE_OBJECT* device, UCHAR minor, POWER_STATE state,
                                         PVOID context, IO_STATUS_BLOCK* status);
// Sends a set- or query-power request for a device state to the top of pdo's stack; when it
// completes, the callback gets its status. STATUS_PENDING when the request went out.
NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* pdo, UCHAR minor, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, IRP** irp);

// The state PoSetPowerState last recorded for the device.
DEVICE_POWER_STATE DevicePowerStateOf(DEVICE_OBJECT* device);

class PowerManager {
  public:
    explicit PowerManager(Kernel& kernel) : kernel_(kernel) {}
    // A system power request (set or query) to the node's stack, awaited; its status.
    NTSTATUS SendSystemPower(DevNode* node, UCHAR minor, SYSTEM_POWER_STATE state);
    NTSTATUS SendDevicePower(DevNode* node, UCHAR minor, DEVICE_POWER_STATE state);

  private:
    NTSTATUS Send(DevNode* node, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state);
    Kernel& kernel_;
};

}  // namespace nt
