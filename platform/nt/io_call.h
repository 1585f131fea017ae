// Passing requests down a device stack and completing them: the completion walk calls each
// driver's completion routine from the bottom up, stops where one returns
// STATUS_MORE_PROCESSING_REQUIRED, and otherwise ends in the I/O manager's last stage, which
// hands the status and output to the requesting thread.
#pragma once

#include "platform/nt/irp.h"

namespace nt {

NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp);
inline NTSTATUS IofCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    return IoCallDriver(device, irp);
}
void IoCompleteRequest(IRP* irp, CCHAR priority_boost);
inline void IofCompleteRequest(IRP* irp, CCHAR priority_boost) {
    IoCompleteRequest(irp, priority_boost);
}

// Runs the last stage of the requests finished for this thread (see KTHREAD::finished_irps).
void DeliverFinishedIrps(KTHREAD* thread);

// For the kernel's own requests: sends a threaded request (AllocateThreadedIrp) to the device
// and waits at passive level until it is finished; returns its status and, when asked, its
// Information. The packet is gone afterwards.
NTSTATUS SendAndWait(DEVICE_OBJECT* device, IRP* irp, ULONG_PTR* information = nullptr);

}  // namespace nt
