// Driver objects, device objects and file objects, and the calls that create, stack, name and
// delete them. Each carries a type number first, so an object pointer says what it is.
#pragma once

#include "platform/nt/irp.h"
#include "platform/nt/irql.h"
#include "platform/nt/types.h"

namespace nt {

struct DRIVER_OBJECT;
struct DEVOBJ_EXTENSION;  // the kernel's own state of a device object

inline constexpr CSHORT IO_TYPE_DEVICE = 3;
inline constexpr CSHORT IO_TYPE_DRIVER = 4;
inline constexpr CSHORT IO_TYPE_FILE = 5;

using PDRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(DRIVER_OBJECT* driver, DEVICE_OBJECT* physical_device);
using PDRIVER_UNLOAD = void (*)(DRIVER_OBJECT* driver);
using PDRIVER_STARTIO = void (*)(DEVICE_OBJECT* device, IRP* irp);
using PDRIVER_INITIALIZE = NTSTATUS (*)(DRIVER_OBJECT* driver, UNICODE_STRING* registry_path);

struct DRIVER_EXTENSION {
    DRIVER_OBJECT* DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    DEVICE_OBJECT* DeviceObject;  // the driver's devices, linked by NextDevice
    ULONG Flags;
    PVOID DriverSection;  // the kernel's record of the loaded driver
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_STARTIO DriverStartIo;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
    Kernel* kernel;
};

// A device's queue of packets for its start-I/O routine.
struct KDEVICE_QUEUE {
    LIST_ENTRY DeviceListHead;
    KSPIN_LOCK Lock;
    BOOLEAN Busy;
};

struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;  // open files and references taken with ObReferenceObject
    DRIVER_OBJECT* DriverObject;
    DEVICE_OBJECT* NextDevice;
    DEVICE_OBJECT* AttachedDevice;  // the device attached directly above, if any
    IRP* CurrentIrp;
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
    CCHAR StackSize;
    KDEVICE_QUEUE DeviceQueue;
    DEVOBJ_EXTENSION* DeviceObjectExtension;
};

struct FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    DEVICE_OBJECT* DeviceObject;  // the device that was opened by name
    PVOID FsContext;
    PVOID FsContext2;
    ULONG Flags;
    BOOLEAN DeletePending;
    // Kept by the stand-in.
    DEVICE_OBJECT* target;  // top of the opened device's stack at open time
    LONG pointer_count;
    LONG handle_count;
    Kernel* kernel;
};

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extension_size, const UNICODE_STRING* name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                        DEVICE_OBJECT** device);
// Removes the device's name and takes it off its driver's list; its memory goes once no file,
// reference or attached device holds it any more.
void IoDeleteDevice(DEVICE_OBJECT* device);
// Attaches source on top of the stack that target belongs to; returns the device it now sits on
// (nullptr when that stack is being torn down).
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target);
void IoDetachDevice(DEVICE_OBJECT* lower);
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device);
DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device);
DEVICE_OBJECT* IoGetRelatedDeviceObject(FILE_OBJECT* file);
// The device directly below in its stack (the one this device was attached to), or nullptr.
DEVICE_OBJECT* IoGetLowerDevice(DEVICE_OBJECT* device);
// The device's name as given to IoCreateDevice ("" for an unnamed one).
std::u16string_view DeviceName(const DEVICE_OBJECT* device);

NTSTATUS IoAllocateDriverObjectExtension(DRIVER_OBJECT* driver, PVOID client_id, ULONG size,
                                         PVOID* extension);
PVOID IoGetDriverObjectExtension(DRIVER_OBJECT* driver, PVOID client_id);

// WDM versions offered: 1.0 and 1.10 on the Windows 2000 flavour, 1.0 alone on the WDM flavour
// of Windows 98 (see KernelOptions).
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);

// Pointer references on device and file objects. The last reference on a file object sends the
// close request to its device.
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);
inline void ObfReferenceObject(PVOID object) {
    ObReferenceObject(object);
}
inline void ObfDereferenceObject(PVOID object) {
    ObDereferenceObject(object);
}

}  // namespace nt
