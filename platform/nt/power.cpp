// Power requests.
#include "platform/nt/power.h"

#include "platform/nt/deferred_calls.h"
#include "platform/nt/devobj_extension.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pnp.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// Lives in the pool under the tag "PoRq" from PoRequestPowerIrp until PowerRequestDone frees it.
struct PowerRequest {
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
    UCHAR minor;
    POWER_STATE state;
    DEVICE_OBJECT* pdo;
};

// Runs when the request completes at the kernel's own stack location: it reports the final status
// to the requester's callback, then frees the request and the IRP, and returns
// STATUS_MORE_PROCESSING_REQUIRED so that completion stops touching the freed IRP.
NTSTATUS PowerRequestDone(DEVICE_OBJECT* /*device*/, IRP* irp, PVOID context) {
    auto* request = static_cast<PowerRequest*>(context);
    Kernel& kernel = *irp->kernel;
    if (request->completion != nullptr) {
        request->completion(request->pdo, request->minor, request->state, request->context,
                            &irp->IoStatus);
    }
    kernel.pool().Free(request);
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    Kernel& kernel = *irp->kernel;
    // A device with pageable power handling reached above passive level is a violation (the IRP is
    // not sent) unless wdm_1_10 is set; then the call is marked pending and finished on a deferred
    // worker.
    if ((device->Flags & DO_POWER_PAGABLE) && KeGetCurrentIrql() > PASSIVE_LEVEL) {
        if (!kernel.options().wdm_1_10) {
            kernel.Violate(ViolationKind::PageableAbovePassive,
                           "PoCallDriver at dispatch level to a device with pageable power "
                           "handling");
            return STATUS_INVALID_PARAMETER;
        }
        IoMarkIrpPending(irp);
        kernel.deferred().QueueWork([device, irp] { IoCallDriver(device, irp); });
        return STATUS_PENDING;
    }
    return IoCallDriver(device, irp);
}

void PoStartNextPowerIrp(IRP* /*irp*/) {
    // Power requests are not held back per device here, so there is nothing to release.
}

// Only the value stored in the extension changes; the state of the chosen kind from before the
// call is returned.
POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE type, POWER_STATE state) {
    DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
    POWER_STATE previous{};
    if (type == DevicePowerState) {
        previous.DeviceState = ext->device_power;
        ext->device_power = state.DeviceState;
    } else {
        previous.SystemState = ext->system_power;
        ext->system_power = state.SystemState;
    }
    return previous;
}

DEVICE_POWER_STATE DevicePowerStateOf(DEVICE_OBJECT* device) {
    return device->DeviceObjectExtension->device_power;
}

NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* pdo, UCHAR minor, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, IRP** irp_out) {
    Kernel& kernel = CurrentKernel();
    // Only set-power and query-power are accepted, and they are checked before anything is
    // allocated.
    if (minor != IRP_MN_SET_POWER && minor != IRP_MN_QUERY_POWER) return STATUS_INVALID_PARAMETER;
    auto* request =
        static_cast<PowerRequest*>(kernel.pool().Allocate(PoolTag("PoRq"), sizeof(PowerRequest)));
    DEVICE_OBJECT* top = IoGetAttachedDevice(pdo);
    IRP* irp =
        request != nullptr ? IoAllocateIrp(static_cast<CCHAR>(top->StackSize + 1), FALSE) : nullptr;
    if (irp == nullptr) {
        if (request != nullptr) kernel.pool().Free(request);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *request = PowerRequest{completion, context, minor, state, pdo};
    IoSetNextIrpStackLocation(irp);  // the kernel's own location, for the completion routine
    IoSetCompletionRoutine(irp, PowerRequestDone, request, TRUE, TRUE, TRUE);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minor;
    // Always a device power state, whatever state the caller passed.
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = state;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The IRP is handed out before it is sent, because the completion routine may free it before
    // PoCallDriver returns.
    if (irp_out != nullptr) *irp_out = irp;
    PoCallDriver(top, irp);
    // Always pending: the outcome reaches the caller only through its completion callback.
    return STATUS_PENDING;
}

NTSTATUS PowerManager::Send(DevNode* node, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state) {
    RequirePassive(ViolationKind::PageableAbovePassive, "a power request from the power manager");
    DEVICE_OBJECT* top = IoGetAttachedDeviceReference(node->pdo());
    // Built like PnpManager::SendRequest: a reference on the top device, STATUS_NOT_SUPPORTED
    // preloaded, and a wait for completion.
    IRP* irp = AllocateThreadedIrp(kernel_, top->StackSize);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minor;
    next->Parameters.Power.Type = type;
    next->Parameters.Power.State = state;
    const NTSTATUS status = SendAndWait(top, irp);
    ObDereferenceObject(top);
    return status;
}

NTSTATUS PowerManager::SendSystemPower(DevNode* node, UCHAR minor, SYSTEM_POWER_STATE state) {
    POWER_STATE power{};
    // Sets the SystemState member of the union; SendDevicePower sets DeviceState instead.
    power.SystemState = state;
    return Send(node, minor, SystemPowerState, power);
}

NTSTATUS PowerManager::SendDevicePower(DevNode* node, UCHAR minor, DEVICE_POWER_STATE state) {
    POWER_STATE power{};
    power.DeviceState = state;
    return Send(node, minor, DevicePowerState, power);
}

}  // namespace nt
