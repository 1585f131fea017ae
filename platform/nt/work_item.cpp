// System work items.
#include "platform/nt/work_item.h"

#include "platform/nt/deferred_calls.h"
#include "platform/nt/device_object.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

struct IO_WORKITEM {
    DEVICE_OBJECT* device;
};

void ExQueueWorkItem(WORK_QUEUE_ITEM* item, WORK_QUEUE_TYPE /*type*/) {
    // The routine may free the item, so what it needs is taken now.
    const PWORKER_THREAD_ROUTINE routine = item->WorkerRoutine;
    const PVOID parameter = item->Parameter;
    // The routine runs later on the kernel's worker thread through the deferred queue, so this
    // call returns at once.
    CurrentKernel().deferred().QueueWork([routine, parameter] { routine(parameter); });
}

IO_WORKITEM* IoAllocateWorkItem(DEVICE_OBJECT* device) {
    Kernel& kernel = CurrentKernel();
    auto* item =
        static_cast<IO_WORKITEM*>(kernel.pool().Allocate(PoolTag("IoWk"), sizeof(IO_WORKITEM)));
    // A failed pool allocation is returned as nullptr, with nothing written.
    if (item != nullptr) item->device = device;
    return item;
}

void IoFreeWorkItem(IO_WORKITEM* item) {
    CurrentKernel().pool().Free(item);
}

void IoQueueWorkItem(IO_WORKITEM* item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE /*type*/,
                     PVOID context) {
    // Only the device is read from the item, and before queuing, so the routine may free the item.
    DEVICE_OBJECT* device = item->device;
    // The reference is dropped only after the routine returns, so the device object outlives the
    // routine's use of it.
    ObReferenceObject(device);
    CurrentKernel().deferred().QueueWork([device, routine, context] {
        routine(device, context);
        ObDereferenceObject(device);
    });
}

}  // namespace nt
