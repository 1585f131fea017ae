// Requests built by the I/O manager.
#include "platform/nt/io_build.h"

#include <algorithm>
#include <cstring>

#include "platform/nt/device_object.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

// The buffer is as large as the bigger of the two lengths. For example, 8 bytes in and 32 out
// gives a 32-byte buffer whose first 8 bytes hold the input. With both lengths zero no buffer is
// attached, yet UserBuffer is still recorded. Returns false only when the pool allocation fails.
bool AttachSystemBuffer(IRP* irp, const void* input, ULONG input_length, void* output_buffer,
                        ULONG output_length) {
    const ULONG size = std::max(input_length, output_length);
    irp->UserBuffer = output_buffer;
    irp->user_buffer_length = output_length;
    if (size == 0) return true;
    void* buffer = irp->kernel->pool().Allocate(PoolTag("SysB"), size);
    if (buffer == nullptr) return false;
    if (input_length > 0 && input != nullptr) std::memcpy(buffer, input, input_length);
    irp->AssociatedIrp.SystemBuffer = buffer;
    // These flags tell FinishThreadedIrp to treat the request as buffered and to free the buffer.
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
    // Marks that the result goes back out: FinishThreadedIrp copies output to UserBuffer only when
    // this flag is set.
    if (output_length > 0) irp->Flags |= IRP_INPUT_OPERATION;
    return true;
}

IRP* IoBuildDeviceIoControlRequest(ULONG io_control_code, DEVICE_OBJECT* device, PVOID input_buffer,
                                   ULONG input_length, PVOID output_buffer, ULONG output_length,
                                   BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* status_block) {
    Kernel& kernel = CurrentKernel();
    // The level is checked before anything is allocated, so a call above passive leaves nothing to
    // free.
    if (!RequirePassive(ViolationKind::PageableAbovePassive, "IoBuildDeviceIoControlRequest")) {
        return nullptr;
    }
    IRP* irp = AllocateThreadedIrp(kernel, device->StackSize);
    if (irp == nullptr) return nullptr;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = io_control_code;
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
    next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    // Only buffered transfers are copied; the direct methods are handled as buffered too, as
    // no driver here maps memory descriptors.
    if (MethodOfControlCode(io_control_code) == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = input_buffer;
        irp->UserBuffer = output_buffer;
    } else if (!AttachSystemBuffer(irp, input_buffer, input_length, output_buffer, output_length)) {
        // The threaded packet is freed straight to the pool, because IoFreeIrp rejects packets
        // that are not of driver origin.
        kernel.pool().Free(irp);
        return nullptr;
    }
    irp->UserEvent = event;
    irp->UserIosb = status_block;
    // Requests built here always count as coming from kernel mode.
    irp->RequestorMode = KernelMode;
    return irp;
}

}  // namespace nt
