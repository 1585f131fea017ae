// Device queues and start I/O.
#include "platform/nt/device_queue.h"

#include "platform/nt/cancel.h"

namespace nt {

// Leaves the queue empty and not busy. It must run before any insert or remove, since both take
// the spin lock set up here.
void KeInitializeDeviceQueue(KDEVICE_QUEUE* queue) {
    InitializeListHead(&queue->DeviceListHead);
    KeInitializeSpinLock(&queue->Lock);
    queue->Busy = FALSE;
}

BOOLEAN KeInsertDeviceQueue(KDEVICE_QUEUE* queue, KDEVICE_QUEUE_ENTRY* entry) {
    KIRQL old = 0;
    KeAcquireSpinLock(&queue->Lock, &old);
    BOOLEAN inserted = FALSE;
    // An idle device takes the entry at once. Busy becomes TRUE and the entry is not linked, so
    // the caller must start it itself.
    if (!queue->Busy) {
        queue->Busy = TRUE;
        entry->Inserted = FALSE;
    } else {
        // When the device is busy, entries join the tail, so KeRemoveDeviceQueue hands them out in
        // arrival order. SortKey is never looked at.
        InsertTailList(&queue->DeviceListHead, &entry->DeviceListEntry);
        entry->Inserted = TRUE;
        inserted = TRUE;
    }
    KeReleaseSpinLock(&queue->Lock, old);
    return inserted;
}

KDEVICE_QUEUE_ENTRY* KeRemoveDeviceQueue(KDEVICE_QUEUE* queue) {
    KIRQL old = 0;
    KeAcquireSpinLock(&queue->Lock, &old);
    KDEVICE_QUEUE_ENTRY* entry = nullptr;
    // The device goes idle only when the list is empty. The next insert after that starts its
    // entry immediately.
    if (IsListEmpty(&queue->DeviceListHead)) {
        queue->Busy = FALSE;
    } else {
        LIST_ENTRY* first = RemoveHeadList(&queue->DeviceListHead);
        entry = CONTAINING_RECORD(first, KDEVICE_QUEUE_ENTRY, DeviceListEntry);
        entry->Inserted = FALSE;
    }
    KeReleaseSpinLock(&queue->Lock, old);
    return entry;
}

BOOLEAN KeRemoveEntryDeviceQueue(KDEVICE_QUEUE* queue, KDEVICE_QUEUE_ENTRY* entry) {
    KIRQL old = 0;
    KeAcquireSpinLock(&queue->Lock, &old);
    // Inserted tells whether the entry is linked. An entry already handed out, or one started at
    // once by the insert, gives FALSE here and is left untouched.
    const BOOLEAN was_queued = entry->Inserted;
    if (was_queued) {
        RemoveEntryList(&entry->DeviceListEntry);
        entry->Inserted = FALSE;
    }
    KeReleaseSpinLock(&queue->Lock, old);
    return was_queued;
}

void IoStartPacket(DEVICE_OBJECT* device, IRP* irp, ULONG* key, PDRIVER_CANCEL cancel_routine) {
    KIRQL old = 0;
    // Raising to dispatch level before inserting means the start-I/O routine runs at that level,
    // both when it is called from here and from IoStartNextPacket.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    if (cancel_routine != nullptr) IoSetCancelRoutine(irp, cancel_routine);
    irp->Tail.Overlay.DeviceQueueEntry.SortKey = key != nullptr ? *key : 0;
    if (!KeInsertDeviceQueue(&device->DeviceQueue, &irp->Tail.Overlay.DeviceQueueEntry)) {
        // CurrentIrp is set before the call, so the start-I/O routine sees the request it is given
        // as the device's current one.
        device->CurrentIrp = irp;
        device->DriverObject->DriverStartIo(device, irp);
    }
    KeLowerIrql(old);
}

// The start-I/O routine runs at dispatch level, whatever level the driver asks from.
void IoStartNextPacket(DEVICE_OBJECT* device, BOOLEAN /*cancelable*/) {
    KIRQL old = 0;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // Cleared first, so the device reports no current request when the queue turns out empty. The
    // cancelable flag is ignored.
    device->CurrentIrp = nullptr;
    KDEVICE_QUEUE_ENTRY* entry = KeRemoveDeviceQueue(&device->DeviceQueue);
    if (entry != nullptr) {
        IRP* irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.DeviceQueueEntry);
        device->CurrentIrp = irp;
        device->DriverObject->DriverStartIo(device, irp);
    }
    KeLowerIrql(old);
}

}  // namespace nt
