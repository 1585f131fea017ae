// System work items: routines run at passive level on the kernel's worker thread, in the order
// they were queued.
#pragma once

#include "platform/nt/types.h"

namespace nt {

struct DEVICE_OBJECT;

using PWORKER_THREAD_ROUTINE = void (*)(PVOID parameter);

enum WORK_QUEUE_TYPE : ULONG { CriticalWorkQueue = 0, DelayedWorkQueue = 1 };

struct WORK_QUEUE_ITEM {
    LIST_ENTRY List;
    PWORKER_THREAD_ROUTINE WorkerRoutine;
    PVOID Parameter;
};

inline void ExInitializeWorkItem(WORK_QUEUE_ITEM* item, PWORKER_THREAD_ROUTINE routine,
                                 PVOID parameter) {
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
    item->List.Flink = nullptr;
}
void ExQueueWorkItem(WORK_QUEUE_ITEM* item, WORK_QUEUE_TYPE type);

// Work items bound to a device object, which stays referenced while the item is queued.
struct IO_WORKITEM;
using PIO_WORKITEM_ROUTINE = void (*)(DEVICE_OBJECT* device, PVOID context);
IO_WORKITEM* IoAllocateWorkItem(DEVICE_OBJECT* device);
void IoFreeWorkItem(IO_WORKITEM* item);
void IoQueueWorkItem(IO_WORKITEM* item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE type,
                     PVOID context);

}  // namespace nt
