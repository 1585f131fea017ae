// Device queues and start I/O: requests for a device handled one at a time in arrival order.
#pragma once

#include "platform/nt/device_object.h"

namespace nt {

void KeInitializeDeviceQueue(KDEVICE_QUEUE* queue);
// FALSE when the device was idle: it is now busy and the caller handles the entry itself.
BOOLEAN KeInsertDeviceQueue(KDEVICE_QUEUE* queue, KDEVICE_QUEUE_ENTRY* entry);
// The next entry, or nullptr (the device becomes idle).
KDEVICE_QUEUE_ENTRY* KeRemoveDeviceQueue(KDEVICE_QUEUE* queue);
// TRUE when the entry was queued and is now taken out.
BOOLEAN KeRemoveEntryDeviceQueue(KDEVICE_QUEUE* queue, KDEVICE_QUEUE_ENTRY* entry);

// Hands the request to the driver's start-I/O routine now when the device is idle, else
// queues it; cancel_routine (may be nullptr) is set on it either way.
void IoStartPacket(DEVICE_OBJECT* device, IRP* irp, ULONG* key, PDRIVER_CANCEL cancel_routine);
// Starts the next queued request, or leaves the device idle.
void IoStartNextPacket(DEVICE_OBJECT* device, BOOLEAN cancelable);

}  // namespace nt
