// File objects and the create, cleanup and close requests.
#include "platform/nt/file_object.h"

#include "platform/nt/deferred_calls.h"
#include "platform/nt/devobj_extension.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/object_names.h"
#include "platform/nt/pnp.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// Pool tag for every file object this file allocates and frees.
constexpr ULONG kFileTag = PoolTag("File");

// A create, cleanup or close request for the file, sent and awaited.
NTSTATUS SendFileRequest(FILE_OBJECT* file, UCHAR major, ACCESS_MASK access, ULONG share) {
    Kernel& kernel = *file->kernel;
    DEVICE_OBJECT* target = file->target;
    IRP* irp = AllocateThreadedIrp(kernel, target->StackSize);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    irp->Tail.Overlay.OriginalFileObject = file;
    // A thread that belongs to a process issues the request as a user; one with no process, such
    // as a system worker, issues it as kernel.
    irp->RequestorMode = KeGetCurrentThread()->process != nullptr ? UserMode : KernelMode;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = file;
    // Only the create request carries access and share; cleanup and close pass zeros that are
    // ignored here.
    if (major == IRP_MJ_CREATE) {
        next->Parameters.Create.DesiredAccess = access;
        next->Parameters.Create.ShareAccess = static_cast<USHORT>(share);
    }
    return SendAndWait(target, irp);
}

// Checks run in this order: a deleted or still-initializing device is reported missing before a
// pending removal, and only then is exclusivity checked. For example, an exclusive device with one
// open file gives STATUS_ACCESS_DENIED.
NTSTATUS CheckOpenable(DEVICE_OBJECT* device) {
    DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
    if (ext->deleted || (device->Flags & DO_DEVICE_INITIALIZING)) return STATUS_NO_SUCH_DEVICE;
    if (ext->opens_refused) return STATUS_DELETE_PENDING;
    if ((device->Flags & DO_EXCLUSIVE) && ext->open_count > 0) return STATUS_ACCESS_DENIED;
    return STATUS_SUCCESS;
}

// The close request goes first, while the file and its device are still valid; the file is freed
// before PnP hears of the close, and the device reference taken at open is dropped last because
// the device may go with it.
void CloseFile(FILE_OBJECT* file) {
    Kernel& kernel = *file->kernel;
    SendFileRequest(file, IRP_MJ_CLOSE, 0, 0);
    DEVICE_OBJECT* device = file->DeviceObject;
    InterlockedDecrement(&device->DeviceObjectExtension->open_count);
    kernel.pool().Free(file);
    kernel.pnp().FileClosed(device);
    DereferenceDevice(device);
}

}  // namespace

// Every failure after ReferenceDevice drops that reference again, and *file stays nullptr unless
// the create request succeeds.
NTSTATUS OpenFileObject(Kernel& kernel, std::u16string_view name, ACCESS_MASK access, ULONG share,
                        FILE_OBJECT** file) {
    *file = nullptr;
    if (!RequirePassive(ViolationKind::PageableAbovePassive, "opening a device")) {
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = STATUS_SUCCESS;
    DEVICE_OBJECT* device = kernel.names().ReferenceDevice(name, &status);
    if (device == nullptr) return status;
    status = CheckOpenable(device);
    auto* opened =
        status == STATUS_SUCCESS
            ? static_cast<FILE_OBJECT*>(kernel.pool().Allocate(kFileTag, sizeof(FILE_OBJECT)))
            : nullptr;
    // One branch covers two failures: a refused open keeps the status from CheckOpenable, while a
    // success status here means the allocation failed, which is reported as
    // STATUS_INSUFFICIENT_RESOURCES.
    if (opened == nullptr) {
        DereferenceDevice(device);
        return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
    }
    opened->Type = IO_TYPE_FILE;
    opened->Size = sizeof(FILE_OBJECT);
    opened->DeviceObject = device;
    opened->target = IoGetAttachedDevice(device);
    opened->pointer_count = 1;
    opened->handle_count = 1;
    opened->kernel = &kernel;
    // The open is counted before the create request goes down and is uncounted if the driver fails
    // it, so the count tracks files that are live or being created.
    InterlockedIncrement(&device->DeviceObjectExtension->open_count);
    status = SendFileRequest(opened, IRP_MJ_CREATE, access, share);
    if (!NT_SUCCESS(status)) {
        InterlockedDecrement(&device->DeviceObjectExtension->open_count);
        kernel.pool().Free(opened);
        DereferenceDevice(device);
        return status;
    }
    *file = opened;
    return status;
}

// Every handle holds a reference, so the handle count reaching zero sends cleanup, and the
// reference it held is dropped afterwards.
void CloseFileHandle(FILE_OBJECT* file) {
    if (InterlockedDecrement(&file->handle_count) == 0) {
        SendFileRequest(file, IRP_MJ_CLEANUP, 0, 0);
    }
    DereferenceFile(file);
}

void DereferenceFile(FILE_OBJECT* file) {
    if (InterlockedDecrement(&file->pointer_count) != 0) return;
    // The close request waits for completion, which needs passive level, so a last reference
    // dropped while raised hands the close to a deferred worker.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
        CloseFile(file);
    } else {
        file->kernel->deferred().QueueWork([file] { CloseFile(file); });
    }
}

NTSTATUS IoGetDeviceObjectPointer(const UNICODE_STRING* name, ACCESS_MASK access,
                                  FILE_OBJECT** file, DEVICE_OBJECT** device) {
    FILE_OBJECT* opened = nullptr;
    const NTSTATUS status = OpenFileObject(CurrentKernel(), View(*name), access, 0, &opened);
    if (!NT_SUCCESS(status)) return status;
    // The platform opens a handle, takes a reference through it and closes the handle: the
    // cleanup request goes now, the close request with the last reference.
    InterlockedIncrement(&opened->pointer_count);
    // Trace: after the open, pointer_count is 1 and handle_count is 1; the increment makes it 2;
    // closing the handle takes handle_count to 0 (cleanup sent) and pointer_count to 1, the
    // reference the caller gets.
    CloseFileHandle(opened);
    *file = opened;
    *device = IoGetRelatedDeviceObject(opened);
    return STATUS_SUCCESS;
}

}  // namespace nt
