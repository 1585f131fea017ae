// The request path: IoCallDriver, the completion walk and the I/O manager's last stage.
#include "platform/nt/io_call.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/nt/device_object.h"
#include "platform/nt/event.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"
#include "platform/nt/wait.h"

namespace nt {

namespace {

// True only when the top two status bits are both set (error severity). Warnings and informational
// statuses fail NT_SUCCESS but still have their output copied back.
constexpr bool NtError(NTSTATUS status) {
    return (static_cast<std::uint32_t>(status) >> 30) == 3;
}

// A routine runs when the status matches its success or error bit; a cancelled packet also runs a
// routine that asked for cancel.
bool RoutineWanted(const IO_STACK_LOCATION* stack, const IRP* irp) {
    const NTSTATUS status = irp->IoStatus.Status;
    return (NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
           (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
           (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL));
}

// Output to the requester's buffer, the status block, the event; then the packet goes.
void FinishThreadedIrp(IRP* irp) {
    // The copy is capped by both the driver's Information and the requester's buffer length. For
    // example, Information 64 with a 16-byte buffer copies 16 bytes.
    Kernel& kernel = *irp->kernel;
    if (irp->Flags & IRP_BUFFERED_IO) {
        if ((irp->Flags & IRP_INPUT_OPERATION) && !NtError(irp->IoStatus.Status) &&
            irp->UserBuffer != nullptr && irp->AssociatedIrp.SystemBuffer != nullptr) {
            const std::size_t count =
                std::min<std::size_t>(irp->IoStatus.Information, irp->user_buffer_length);
            std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, count);
        }
        if (irp->Flags & IRP_DEALLOCATE_BUFFER) kernel.pool().Free(irp->AssociatedIrp.SystemBuffer);
    }
    if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
    // The event is read before the packet can be freed, because setting it may let the waiter go
    // on and drop the event's storage.
    KEVENT* event = irp->UserEvent;
    // A packet kept after (a user process's request, which another thread may still cancel) is
    // freed by its issuer once it has left the issuer's list of requests under way.
    if (!irp->keep_after) kernel.pool().Free(irp);
    if (event != nullptr) KeSetEvent(event, 0, FALSE);
}

// Only threaded packets reach the last stage. It runs at once on the issuing thread at passive
// level; otherwise the packet is queued on the issuer under the clock lock and finished later by
// DeliverFinishedIrps.
void FinishRequest(IRP* irp) {
    Kernel& kernel = *irp->kernel;
    if (irp->origin == IrpOrigin::Driver) {
        kernel.Violate(ViolationKind::DriverIrpReachedIoCompletion,
                       "a request made with IoAllocateIrp was completed to its end; its "
                       "completion routine must return STATUS_MORE_PROCESSING_REQUIRED");
        return;
    }
    KTHREAD* owner = irp->Tail.Overlay.Thread;
    KTHREAD* self = CurrentThreadOrNull();
    if (owner == self && self->irql == PASSIVE_LEVEL) {
        FinishThreadedIrp(irp);
        return;
    }
    kernel.clock().update([&] {
        owner->finished_irps.push_back(irp);
        // The atomic count lets DeliverFinishedIrps skip the lock when nothing is queued.
        owner->finished_count.fetch_add(1);
    });
}

}  // namespace

// CurrentLocation starts at StackCount+1 and each call moves it down by one, so with StackCount 2
// the calls go 3→2 and 2→1, and a third call is refused before it can reach location 0.
NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    if (irp->CurrentLocation <= 1) {
        irp->kernel->Violate(ViolationKind::IrpStackOverflow,
                             "request passed on with no stack location left (stack count " +
                                 std::to_string(irp->StackCount) + ")");
        return STATUS_INVALID_PARAMETER;
    }
    IoSetNextIrpStackLocation(irp);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = device;
    // Dispatch follows the major function of the location the caller filled, which is now current.
    return device->DriverObject->MajorFunction[stack->MajorFunction](device, irp);
}

void IoCompleteRequest(IRP* irp, CCHAR /*priority_boost*/) {
    Kernel& kernel = *irp->kernel;
    // A packet whose location is above the top is held by no driver: it was never sent or has
    // already been walked to its end.
    if (irp->CurrentLocation > irp->StackCount) {
        kernel.Violate(ViolationKind::IrpCompletedTwice,
                       "a request completed that no driver holds");
        return;
    }
    if (irp->CancelRoutine != nullptr) {
        kernel.Violate(ViolationKind::IrpCompletedWithCancelRoutine,
                       "a request completed with its cancel routine still set");
        return;
    }
    // Each pass pops one location, bottom up, until the location is above the top.
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION* done = IoGetCurrentIrpStackLocation(irp);
        IoSkipCurrentIrpStackLocation(irp);
        irp->PendingReturned = (done->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        const PIO_COMPLETION_ROUTINE routine =
            RoutineWanted(done, irp) ? done->CompletionRoutine : nullptr;
        // The routine and its context are read, then the location is cleared before the call, so a
        // routine that resends or reuses the packet finds the location clean.
        const PVOID context = done->Context;
        done->CompletionRoutine = nullptr;
        done->Context = nullptr;
        done->Control = 0;
        if (routine != nullptr) {
            const bool at_top = irp->CurrentLocation > irp->StackCount;
            // The routine gets the device of the driver that registered it (the location now
            // current); at the top there is none, so it gets nullptr.
            DEVICE_OBJECT* owner =
                at_top ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
            // STATUS_MORE_PROCESSING_REQUIRED returns the packet to that driver: the walk stops
            // and the last stage does not run.
            if (routine(owner, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            // With no routine to pass it on, a pending mark moves up to the caller's location so
            // the caller sees PendingReturned.
            IoMarkIrpPending(irp);
        }
    }
    FinishRequest(irp);
}

void DeliverFinishedIrps(KTHREAD* thread) {
    if (thread->finished_count.load() == 0) return;
    std::vector<IRP*> finished;
    {
        // The queue is swapped out under the clock lock and finished after the lock is released,
        // so KeSetEvent and the frees never run while it is held.
        auto held = thread->kernel->clock().lock();
        finished.swap(thread->finished_irps);
        thread->finished_count.store(0);
    }
    for (IRP* irp : finished)
        FinishThreadedIrp(irp);
}

NTSTATUS SendAndWait(DEVICE_OBJECT* device, IRP* irp, ULONG_PTR* information) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The status block starts as STATUS_PENDING and is overwritten by FinishThreadedIrp; the
    // return value of IoCallDriver is ignored because the wait covers both the synchronous and the
    // pending case.
    IO_STATUS_BLOCK status_block{STATUS_PENDING, 0};
    irp->UserEvent = &done;
    irp->UserIosb = &status_block;
    IoCallDriver(device, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    if (information != nullptr) *information = status_block.Information;
    return status_block.Status;
}

}  // namespace nt
