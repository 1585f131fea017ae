// I/O request packets: the packet, its stack of per-driver locations, and the calls that
// allocate, reuse, free and walk them. A packet's stack locations follow it in one allocation;
// location StackCount belongs to the top driver, location 1 to the bottom one.
#pragma once

#include <vector>

#include "platform/nt/io_codes.h"
#include "platform/nt/power_types.h"
#include "platform/nt/types.h"

namespace nt {

class Kernel;
struct DEVICE_OBJECT;
struct FILE_OBJECT;
struct IRP;
struct KEVENT;
struct KTHREAD;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};

using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, PVOID context);
using PDRIVER_CANCEL = void (*)(DEVICE_OBJECT* device, IRP* irp);

struct KDEVICE_QUEUE_ENTRY {
    LIST_ENTRY DeviceListEntry;
    ULONG SortKey;
    BOOLEAN Inserted;
};

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ACCESS_MASK DesiredAccess;
            ULONG Options;
            USHORT FileAttributes;
            USHORT ShareAccess;
        } Create;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            ULONG ShutdownType;
        } Power;
        struct {
            DEVICE_CAPABILITIES* Capabilities;
        } DeviceCapabilities;
        struct {
            ULONG Type;
        } QueryDeviceRelations;
        struct {
            PVOID AllocatedResources;
            PVOID AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            ULONG_PTR ProviderId;
            PVOID DataPath;  // the block's GUID
            ULONG BufferSize;
            PVOID Buffer;
        } WMI;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    DEVICE_OBJECT* DeviceObject;
    FILE_OBJECT* FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};

// How the I/O manager finishes a packet once no completion routine has taken it back.
enum class IrpOrigin : UCHAR {
    Driver,    // IoAllocateIrp: a completion routine must take it (more processing required)
    Threaded,  // built for a thread (IoBuildDeviceIoControlRequest, user and kernel requests):
               // the thread gets the status, the event is set and the packet is freed
};

struct IRP {
    CSHORT Type;
    USHORT Size;
    ULONG Flags;
    union {
        IRP* MasterIrp;
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CCHAR StackCount;
    CCHAR CurrentLocation;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    IO_STATUS_BLOCK* UserIosb;
    KEVENT* UserEvent;
    PDRIVER_CANCEL CancelRoutine;  // exchanged atomically (IoSetCancelRoutine)
    PVOID UserBuffer;
    struct {
        struct {
            union {
                KDEVICE_QUEUE_ENTRY DeviceQueueEntry;
                PVOID DriverContext[4];
            };
            KTHREAD* Thread;
            IO_STACK_LOCATION* CurrentStackLocation;
            FILE_OBJECT* OriginalFileObject;
        } Overlay;
    } Tail;

    // Kept by the stand-in; drivers do not touch these.
    Kernel* kernel;
    IrpOrigin origin;
    BOOLEAN completed;   // I/O completion has finished with it
    BOOLEAN keep_after;  // the issuing kernel code frees it after reading the status
    ULONG user_buffer_length;
};

inline IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) {
    return irp->Tail.Overlay.CurrentStackLocation;
}
inline IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) {
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
inline void IoSkipCurrentIrpStackLocation(IRP* irp) {
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
}
inline void IoSetNextIrpStackLocation(IRP* irp) {
    --irp->CurrentLocation;
    --irp->Tail.Overlay.CurrentStackLocation;
}
// Copies the current location to the next one, without the completion routine of the caller.
void IoCopyCurrentIrpStackLocationToNext(IRP* irp);
void IoSetCompletionRoutine(IRP* irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN on_success, BOOLEAN on_error, BOOLEAN on_cancel);
inline void IoMarkIrpPending(IRP* irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

// A packet with stack_size locations, zeroed and ready for IoGetNextIrpStackLocation; nullptr
// when memory runs out.
IRP* IoAllocateIrp(CCHAR stack_size, BOOLEAN charge_quota);
// Makes a packet of IoAllocateIrp ready for another request (all fields reset).
void IoInitializeIrp(IRP* irp, USHORT packet_size, CCHAR stack_size);
void IoReuseIrp(IRP* irp, NTSTATUS status);
void IoFreeIrp(IRP* irp);
constexpr USHORT IoSizeOfIrp(CCHAR stack_size) {
    return static_cast<USHORT>(sizeof(IRP) + stack_size * sizeof(IO_STACK_LOCATION));
}

// For the kernel's own requests: a packet made for the calling thread (origin Threaded).
IRP* AllocateThreadedIrp(Kernel& kernel, CCHAR stack_size);

}  // namespace nt
