// Cancellation.
#include "platform/nt/cancel.h"

#include <atomic>

#include "platform/nt/device_object.h"
#include "platform/nt/kernel.h"

namespace nt {

void IoAcquireCancelSpinLock(KIRQL* old_irql) {
    KeAcquireSpinLock(&CurrentKernel().cancel_lock(), old_irql);
}

void IoReleaseCancelSpinLock(KIRQL old_irql) {
    KeReleaseSpinLock(&CurrentKernel().cancel_lock(), old_irql);
}

PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL routine) {
    // The atomic exchange hands the previous routine to exactly one of any racing callers.
    return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(routine);
}

BOOLEAN IoCancelIrp(IRP* irp) {
    KIRQL old_irql = PASSIVE_LEVEL;
    IoAcquireCancelSpinLock(&old_irql);
    // Cancel is set before the routine is taken, even when there is no routine to call.
    std::atomic_ref<BOOLEAN>(irp->Cancel).store(TRUE);
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(old_irql);
        return FALSE;
    }
    // The routine is called with the cancel lock still held, and it must release that lock using
    // CancelIrql.
    irp->CancelIrql = old_irql;
    // A location beyond StackCount means no driver holds the IRP yet, so the device passed is
    // null.
    DEVICE_OBJECT* device = irp->CurrentLocation <= irp->StackCount
                                ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                : nullptr;
    routine(device, irp);
    return TRUE;
}

}  // namespace nt
