// Allocating, reusing and freeing request packets, and setting up their stack locations.
#include "platform/nt/irp.h"

#include <cstring>

#include "platform/nt/fault_injection.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// Pool tag for every packet allocated through NewIrp.
constexpr ULONG kIrpTag = PoolTag("Irp ");

// Zeroes the packet and its stack locations together (size covers both). With stack_size 3,
// CurrentLocation is 4 and the current pointer is stacks+3, one past the last location, so the
// next location is stacks+2 (location 3, the top driver's).
void ResetIrp(IRP* irp, USHORT size, CCHAR stack_size, Kernel* kernel, IrpOrigin origin) {
    std::memset(static_cast<void*>(irp), 0, size);
    irp->Type = 6;
    irp->Size = size;
    irp->StackCount = stack_size;
    irp->CurrentLocation = static_cast<CCHAR>(stack_size + 1);
    auto* stacks = reinterpret_cast<IO_STACK_LOCATION*>(irp + 1);
    irp->Tail.Overlay.CurrentStackLocation = stacks + stack_size;
    irp->kernel = kernel;
    irp->origin = origin;
}

IRP* NewIrp(Kernel& kernel, CCHAR stack_size, IrpOrigin origin) {
    // The injected fault is checked before the pool is touched, so a forced failure allocates
    // nothing.
    if (kernel.faults().ShouldFail(Fault::IrpAllocation)) return nullptr;
    const USHORT size = IoSizeOfIrp(stack_size);
    auto* irp = static_cast<IRP*>(kernel.pool().Allocate(kIrpTag, size));
    if (irp == nullptr) return nullptr;
    ResetIrp(irp, size, stack_size, &kernel, origin);
    return irp;
}

}  // namespace

void IoCopyCurrentIrpStackLocationToNext(IRP* irp) {
    IO_STACK_LOCATION* current = IoGetCurrentIrpStackLocation(irp);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    // Copies everything laid out before CompletionRoutine, so the parameters, device and file go
    // down, but the caller's routine and context do not.
    std::memcpy(static_cast<void*>(next), current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    // Control is cleared after the copy so the caller's pending mark and invoke bits do not reach
    // the lower driver.
    next->Control = 0;
}

void IoSetCompletionRoutine(IRP* irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN on_success, BOOLEAN on_error, BOOLEAN on_cancel) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    // Control is rebuilt from zero, so only the cases asked for here invoke the routine.
    next->Control = 0;
    if (on_success) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (on_error) next->Control |= SL_INVOKE_ON_ERROR;
    if (on_cancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// The quota argument is ignored; the packet must be taken back by a completion routine and freed
// with IoFreeIrp.
IRP* IoAllocateIrp(CCHAR stack_size, BOOLEAN /*charge_quota*/) {
    return NewIrp(CurrentKernel(), stack_size, IrpOrigin::Driver);
}

IRP* AllocateThreadedIrp(Kernel& kernel, CCHAR stack_size) {
    IRP* irp = NewIrp(kernel, stack_size, IrpOrigin::Threaded);
    // The issuing thread is recorded so that FinishRequest can deliver the last stage to it.
    if (irp != nullptr) irp->Tail.Overlay.Thread = KeGetCurrentThread();
    return irp;
}

void IoInitializeIrp(IRP* irp, USHORT packet_size, CCHAR stack_size) {
    // The kernel and origin are read as arguments before ResetIrp zeroes the packet, so they
    // survive the reset.
    ResetIrp(irp, packet_size, stack_size, irp->kernel, irp->origin);
}

void IoReuseIrp(IRP* irp, NTSTATUS status) {
    ResetIrp(irp, irp->Size, irp->StackCount, irp->kernel, irp->origin);
    // The status is set after the reset, because the reset zeroes IoStatus.
    irp->IoStatus.Status = status;
}

void IoFreeIrp(IRP* irp) {
    Kernel& kernel = *irp->kernel;
    // Threaded packets are freed by FinishThreadedIrp or their issuer, so freeing one here is
    // refused.
    if (irp->origin != IrpOrigin::Driver) {
        kernel.Violate(ViolationKind::IrpFreedWhileInUse,
                       "IoFreeIrp of a request that the I/O manager finishes and frees");
        return;
    }
    // A false return from the pool means the pointer was not a live allocation.
    if (!kernel.pool().Free(irp)) {
        kernel.Violate(ViolationKind::BadPoolFree, "IoFreeIrp of a request that is not allocated");
    }
}

}  // namespace nt
