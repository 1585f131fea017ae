// Cancelling requests: the system cancel spin lock, cancel routines and IoCancelIrp. A driver
// that holds a request pending sets a cancel routine; whoever takes the routine back (the
// driver with IoSetCancelRoutine(irp, nullptr), or IoCancelIrp) decides who completes it, so
// exactly one of completion and cancellation does.
#pragma once

#include "platform/nt/irp.h"

namespace nt {

void IoAcquireCancelSpinLock(KIRQL* old_irql);
void IoReleaseCancelSpinLock(KIRQL old_irql);
// Exchanges the request's cancel routine atomically and returns the previous one.
PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL routine);
// Marks the request cancelled and, when it has a cancel routine, calls it with the cancel spin
// lock held (the routine releases it with irp->CancelIrql). TRUE when a routine was called.
BOOLEAN IoCancelIrp(IRP* irp);

}  // namespace nt
