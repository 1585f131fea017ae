// The mouse class's Plug and Play handling: once the port below has started, the class
// connects to it, asks for its attributes and opens the stack as the input thread does; before
// the stack goes away it closes that open again.
#include "platform/nt/drivers/mouse_class_device.h"
#include "platform/nt/event.h"
#include "platform/nt/file_object.h"
#include "platform/nt/io_build.h"
#include "platform/nt/io_call.h"
#include "platform/nt/wait.h"
#include "platform/nt/work_item.h"

namespace qvx::drivers {

using namespace nt;

namespace {

NTSTATUS Complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS SignalEvent(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS ForwardAndWait(MouseClassExtension* ext, IRP* irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(ext->lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

NTSTATUS PassDown(MouseClassExtension* ext, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// An internal control request to the port below, sent and awaited.
NTSTATUS SendToPort(MouseClassExtension* ext, ULONG code, PVOID input, ULONG input_length,
                    PVOID output, ULONG output_length) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    IRP* irp = IoBuildDeviceIoControlRequest(code, ext->lower, input, input_length, output,
                                             output_length, TRUE, &done, &status);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    if (IoCallDriver(ext->lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return status.Status;
}

// The port keeps the class device and its callback; the attributes say what it is.
NTSTATUS ConnectToPort(MouseClassExtension* ext) {
    if (!ext->connected) {
        CONNECT_DATA connect{ext->self, reinterpret_cast<PVOID>(&MouseClassServiceCallback)};
        const NTSTATUS status =
            SendToPort(ext, IOCTL_INTERNAL_MOUSE_CONNECT, &connect, sizeof(connect), nullptr, 0);
        if (!NT_SUCCESS(status)) return status;
        ext->connected = TRUE;
    }
    MOUSE_ATTRIBUTES attributes{};
    if (NT_SUCCESS(SendToPort(ext, IOCTL_MOUSE_QUERY_ATTRIBUTES, nullptr, 0, &attributes,
                              sizeof(attributes)))) {
        ext->attributes = attributes;
    }
    return STATUS_SUCCESS;
}

void OpenInput(MouseClassExtension* ext) {
    if (ext->input_file != nullptr) return;
    FILE_OBJECT* file = nullptr;
    if (NT_SUCCESS(OpenFileObject(*ext->self->DriverObject->kernel, ext->name, 0, 0, &file))) {
        ext->input_file = file;
    }
}

void CloseInput(MouseClassExtension* ext) {
    FILE_OBJECT* file = ext->input_file;
    ext->input_file = nullptr;
    if (file != nullptr) CloseFileHandle(file);
}

// After a cancelled removal the stack takes opens again only once the request is through, so
// the input is reopened from a work item, as the input thread reopens on the notification.
void ReopenInput(DEVICE_OBJECT* device, PVOID context) {
    OpenInput(ClassExtensionOf(device));
    IoFreeWorkItem(static_cast<IO_WORKITEM*>(context));
}

void QueueReopen(MouseClassExtension* ext) {
    IO_WORKITEM* item = IoAllocateWorkItem(ext->self);
    if (item != nullptr) IoQueueWorkItem(item, ReopenInput, DelayedWorkQueue, item);
}

NTSTATUS Start(MouseClassExtension* ext, IRP* irp) {
    NTSTATUS status = ForwardAndWait(ext, irp);
    if (NT_SUCCESS(status)) status = ConnectToPort(ext);
    if (NT_SUCCESS(status)) OpenInput(ext);
    return Complete(irp, status);
}

NTSTATUS RemoveDevice(MouseClassExtension* ext, IRP* irp) {
    CloseInput(ext);
    irp->IoStatus.Status = STATUS_SUCCESS;
    const NTSTATUS status = PassDown(ext, irp);
    IoDetachDevice(ext->lower);
    IoDeleteDevice(ext->self);
    return status;
}

}  // namespace

NTSTATUS MouseClassPnp(DEVICE_OBJECT* device, IRP* irp) {
    MouseClassExtension* ext = ClassExtensionOf(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
            return Start(ext, irp);
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            CloseInput(ext);
            return PassDown(ext, irp);
        case IRP_MN_CANCEL_REMOVE_DEVICE: {
            const NTSTATUS status = ForwardAndWait(ext, irp);
            if (NT_SUCCESS(status)) QueueReopen(ext);
            return Complete(irp, status);
        }
        case IRP_MN_REMOVE_DEVICE:
            return RemoveDevice(ext, irp);
        default:
            return PassDown(ext, irp);
    }
}

}  // namespace qvx::drivers
