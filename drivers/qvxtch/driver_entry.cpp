// The driver's entry and unload, the dispatch table, and the requests every device answers the
// same way: create, close, cleanup and flush.
#include <new>

#include "drivers/qvxtch/kernel_parameter_source.h"
#include "drivers/qvxtch/qvxtch_driver.h"
#include "drivers/qvxtch/touchscreen.h"
#include "engine/params/parameter_reader.h"
#include "platform/nt/event.h"
#include "platform/nt/io_call.h"
#include "platform/nt/power.h"
#include "platform/nt/thread.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

namespace {

// The client id under which the driver keeps its state in its driver object.
char kDriverStateId;

// Opening fails with STATUS_DELETE_PENDING when TouchscreenOf finds no magic value in the
// extension; otherwise it succeeds and keeps no state.
NTSTATUS DispatchCreate(DEVICE_OBJECT* device, IRP* irp) {
    if (TouchscreenOf(device) == nullptr) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// The session ends when its owner's handle closes, or when its owner thread closes any handle.
// Close and cleanup run under a control request scope even after shut down began: shut down
// waits for them, and what they do on a closed port is harmless.
NTSTATUS DispatchClose(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    if (ts == nullptr) return CompleteRequest(irp, STATUS_SUCCESS);
    const ControlRequestScope scope(ts);
    EndSession(ts, IoGetCurrentIrpStackLocation(irp)->FileObject, KeGetCurrentThread());
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchCleanup(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    if (ts == nullptr) return CompleteRequest(irp, STATUS_SUCCESS);
    const ControlRequestScope scope(ts);
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // Setting owner_closing makes the owner's ReadByte poll return STATUS_CANCELLED at its next
    // check, so a blocked reply read ends before the close that calls EndSession. The raw read
    // started from this file is cancelled as well.
    if (file != nullptr && ts->session.owner.load() == file) ts->session.owner_closing.store(true);
    CancelRawReadOf(ts, file);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchFlush(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    if (ts == nullptr) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    // The remove lock is held across the call, so removal waits while the request is handed down
    // unchanged.
    const NTSTATUS status = IoAcquireRemoveLock(&ts->remove_lock, irp);
    if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS result = IoCallDriver(ts->lower, irp);
    IoReleaseRemoveLock(&ts->remove_lock, irp);
    return result;
}

void DriverUnload(DRIVER_OBJECT* driver) {
    // Ends the life of the state that DriverEntry built by placement new in the driver object
    // extension; the extension's memory goes with the driver object.
    if (DriverState* state = DriverStateOf(driver)) state->~DriverState();
}

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registry_path) {
    PVOID memory = nullptr;
    const NTSTATUS status =
        IoAllocateDriverObjectExtension(driver, &kDriverStateId, sizeof(DriverState), &memory);
    // On failure the entry is logged against the driver object and no dispatch routine is set.
    if (!NT_SUCCESS(status)) {
        WriteLogEntry(driver, kLogNotEnoughMemory, LogSite::service_key_copy);
        return STATUS_UNSUCCESSFUL;
    }
    auto* state = new (memory) DriverState;
    // The path is copied because the registry path passed in is valid only during DriverEntry.
    state->registry_path = std::u16string(View(*registry_path));
    state->base_key = BaseKeyOfServiceKey(state->registry_path);
    KernelParameterSource source;
    const engine::ParameterSet base = engine::ReadParameterSet(
        source, {engine::ParameterReader::NtSerial, state->base_key, "0000"});
    state->ts_number = base.base.ts_number;

    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_FLUSH_BUFFERS] = DispatchFlush;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->DriverUnload = DriverUnload;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

}  // namespace

nt::DriverImage QvxTchDriverImage() {
    return nt::DriverImage{kServiceName, DriverEntry, MessageTexts()};
}

Touchscreen* TouchscreenOf(DEVICE_OBJECT* device) {
    auto* ts = static_cast<Touchscreen*>(device->DeviceExtension);
    return ts->magic == kTouchscreenMagic ? ts : nullptr;
}

DriverState* DriverStateOf(DRIVER_OBJECT* driver) {
    return static_cast<DriverState*>(IoGetDriverObjectExtension(driver, &kDriverStateId));
}

// Returns the status it sets, so a dispatch routine can complete the request and return in one
// statement; the IRP is not touched after IoCompleteRequest.
NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// With the stack location skipped and no completion routine, the lower driver completes the IRP
// and its status is returned as is.
NTSTATUS PassDown(Touchscreen* ts, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ts->lower, irp);
}

namespace {

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion, so the IRP stays with
// ForwardAndWait's caller, which must complete it again.
NTSTATUS SignalEvent(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

// Copies the stack location so a completion routine can be set, then sends the IRP down
// (PoCallDriver for power). It waits on the event only when the lower driver returned
// STATUS_PENDING. The IRP then stays with the caller, who must complete it.
NTSTATUS ForwardAndWait(Touchscreen* ts, IRP* irp, bool power) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    const NTSTATUS sent = power ? PoCallDriver(ts->lower, irp) : IoCallDriver(ts->lower, irp);
    if (sent == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

}  // namespace qvxtch
