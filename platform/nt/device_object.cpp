// Creating, stacking and deleting device objects; driver object extensions; references.
#include "platform/nt/device_object.h"

#include <new>
#include <string>

#include "platform/nt/devobj_extension.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/fault_injection.h"
#include "platform/nt/file_object.h"
#include "platform/nt/kernel.h"
#include "platform/nt/object_names.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

constexpr ULONG kDeviceTag = PoolTag("Devi");
// The object's size is rounded up to a multiple of 16 so that the kernel's extension after it
// starts on a 16-byte boundary; a 100-byte object would take 112.
constexpr std::size_t kDeviceHeader = (sizeof(DEVICE_OBJECT) + 15) / 16 * 16;

Kernel& KernelOf(DEVICE_OBJECT* device) {
    return *device->DriverObject->kernel;
}

// With the device mutex held: frees the device once nothing refers to it any more.
bool FreeIfUnused(DEVICE_OBJECT* device) {
    DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
    // IoDeleteDevice, IoDetachDevice and DereferenceDevice each call this after clearing one of
    // these conditions, so whichever comes last frees the block. One Free releases the object, the
    // kernel's extension, the name and the driver's extension, since all were allocated together.
    if (!ext->deleted || device->ReferenceCount != 0 || device->AttachedDevice != nullptr) {
        return false;
    }
    KernelOf(device).pool().Free(device);
    return true;
}

constexpr std::size_t RoundUp16(std::size_t n) {
    return (n + 15) / 16 * 16;
}

void LinkIntoDriver(DEVICE_OBJECT* device) {
    DRIVER_OBJECT* driver = device->DriverObject;
    device->NextDevice = driver->DeviceObject;
    driver->DeviceObject = device;
}

void UnlinkFromDriver(DEVICE_OBJECT* device) {
    // Walking a pointer to the link lets the head and inner entries be removed the same way; a
    // device not on the list leaves it unchanged.
    DEVICE_OBJECT** link = &device->DriverObject->DeviceObject;
    while (*link != nullptr && *link != device)
        link = &(*link)->NextDevice;
    if (*link == device) *link = device->NextDevice;
    device->NextDevice = nullptr;
}

}  // namespace

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extension_size, const UNICODE_STRING* name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                        DEVICE_OBJECT** device) {
    Kernel& kernel = *driver->kernel;
    *device = nullptr;
    // An injected failure returns before any allocation, with *device already null.
    if (kernel.faults().ShouldFail(Fault::DeviceCreation)) return STATUS_INSUFFICIENT_RESOURCES;
    // One block: the object, the kernel's extension, the name's characters, the driver's extension.
    const std::u16string_view name_text = name != nullptr ? View(*name) : std::u16string_view();
    const std::size_t ext_offset = kDeviceHeader;
    const std::size_t name_offset = ext_offset + RoundUp16(sizeof(DEVOBJ_EXTENSION));
    // For example, a nine-character name takes 18 bytes, rounded up to 32. The driver's extension
    // then starts 32 bytes after the name, and the block is driver_offset plus extension_size
    // long.
    const std::size_t driver_offset = name_offset + RoundUp16(name_text.size() * sizeof(WCHAR));
    auto* block =
        static_cast<char*>(kernel.pool().Allocate(kDeviceTag, driver_offset + extension_size));
    if (block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    auto* object = reinterpret_cast<DEVICE_OBJECT*>(block);
    object->Type = IO_TYPE_DEVICE;
    object->Size = static_cast<USHORT>(driver_offset + extension_size);
    object->DriverObject = driver;
    object->DeviceType = type;
    object->Characteristics = characteristics;
    object->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    object->StackSize = 1;
    object->DeviceExtension = extension_size > 0 ? block + driver_offset : nullptr;
    InitializeListHead(&object->DeviceQueue.DeviceListHead);
    object->DeviceObjectExtension = new (block + ext_offset) DEVOBJ_EXTENSION();
    // The kernel's extension is constructed in place inside the block. The name is kept as a view
    // of the copied characters, which carry no terminator and live as long as the block.
    auto* name_chars = reinterpret_cast<WCHAR*>(block + name_offset);
    name_text.copy(name_chars, name_text.size());
    object->DeviceObjectExtension->name = std::u16string_view(name_chars, name_text.size());
    if (!name_text.empty()) {
        // The name is entered before the device joins its driver's list. If insertion fails, its
        // status is returned and the block is freed, leaving nothing on the driver.
        const NTSTATUS status = kernel.names().InsertDevice(name_text, object);
        if (!NT_SUCCESS(status)) {
            kernel.pool().Free(block);
            return status;
        }
    }
    std::lock_guard held(kernel.device_mutex());
    LinkIntoDriver(object);
    *device = object;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT* device) {
    Kernel& kernel = KernelOf(device);
    DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
    // The name is removed first, outside the device mutex. The memory may outlive this call, held
    // by open files, references or a device still attached above, until FreeIfUnused sees the last
    // of these gone.
    if (!ext->name.empty()) kernel.names().RemoveDevice(ext->name, device);
    std::lock_guard held(kernel.device_mutex());
    UnlinkFromDriver(device);
    ext->deleted = true;
    FreeIfUnused(device);
}

DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
    Kernel& kernel = KernelOf(source);
    std::lock_guard held(kernel.device_mutex());
    // The source goes on the current top of the stack; that top is what is returned and may differ
    // from target.
    DEVICE_OBJECT* top = target;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    if (top->DeviceObjectExtension->deleted) return nullptr;
    top->AttachedDevice = source;
    source->DeviceObjectExtension->attached_to = top;
    // The new device needs one more stack location than the one below; on a top with StackSize 2,
    // the source gets 3.
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

void IoDetachDevice(DEVICE_OBJECT* lower) {
    Kernel& kernel = KernelOf(lower);
    std::lock_guard held(kernel.device_mutex());
    if (DEVICE_OBJECT* upper = lower->AttachedDevice) {
        // The device above forgets its lower device. Lower may then be freed if it was already
        // deleted and only the attachment kept it.
        upper->DeviceObjectExtension->attached_to = nullptr;
    }
    lower->AttachedDevice = nullptr;
    FreeIfUnused(lower);
}

DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device) {
    std::lock_guard held(KernelOf(device).device_mutex());
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    return device;
}

DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device) {
    std::lock_guard held(KernelOf(device).device_mutex());
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    // The count is raised under the device mutex, so the top cannot be freed between being found
    // and being referenced. The caller gives it back with ObDereferenceObject.
    InterlockedIncrement(&device->ReferenceCount);
    return device;
}

DEVICE_OBJECT* IoGetRelatedDeviceObject(FILE_OBJECT* file) {
    // Returns the top of the stack recorded when the file was opened, not the current top, and
    // takes no reference.
    return file->target;
}

DEVICE_OBJECT* IoGetLowerDevice(DEVICE_OBJECT* device) {
    std::lock_guard held(KernelOf(device).device_mutex());
    return device->DeviceObjectExtension->attached_to;
}

std::u16string_view DeviceName(const DEVICE_OBJECT* device) {
    return device->DeviceObjectExtension->name;
}

void DereferenceDevice(DEVICE_OBJECT* device) {
    Kernel& kernel = KernelOf(device);
    std::lock_guard held(kernel.device_mutex());
    // The decrement is interlocked because ObReferenceObject raises the count without taking the
    // device mutex.
    InterlockedDecrement(&device->ReferenceCount);
    FreeIfUnused(device);
}

NTSTATUS IoAllocateDriverObjectExtension(DRIVER_OBJECT* driver, PVOID client_id, ULONG size,
                                         PVOID* extension) {
    *extension = nullptr;
    DriverRecord& record = RecordOf(driver);
    for (auto& [client, block] : record.object_extensions) {
        if (client == client_id) return STATUS_OBJECT_NAME_COLLISION;
    }
    if (driver->kernel->faults().ShouldFail(Fault::PoolAllocation)) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PVOID block = driver->kernel->pool().Allocate(PoolTag("DrvX"), size);
    if (block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    record.object_extensions.emplace_back(client_id, block);
    *extension = block;
    return STATUS_SUCCESS;
}

PVOID IoGetDriverObjectExtension(DRIVER_OBJECT* driver, PVOID client_id) {
    for (auto& [client, block] : RecordOf(driver).object_extensions) {
        if (client == client_id) return block;
    }
    return nullptr;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
    // Major 0 gives TRUE and major 2 gives FALSE. With major 1, minor 0 gives TRUE, minors 1 to
    // 0x10 give TRUE only when wdm_1_10 is set, and anything above 0x10 gives FALSE.
    if (major != 1) return major < 1 ? TRUE : FALSE;
    if (minor == 0) return TRUE;
    return minor <= 0x10 && CurrentKernel().options().wdm_1_10 ? TRUE : FALSE;
}

void ObReferenceObject(PVOID object) {
    // Reads the leading Type field, which both structures put first; an object of any other type
    // is left as it is.
    const CSHORT type = *static_cast<CSHORT*>(object);
    if (type == IO_TYPE_DEVICE) {
        InterlockedIncrement(&static_cast<DEVICE_OBJECT*>(object)->ReferenceCount);
    } else if (type == IO_TYPE_FILE) {
        InterlockedIncrement(&static_cast<FILE_OBJECT*>(object)->pointer_count);
    }
}

void ObDereferenceObject(PVOID object) {
    const CSHORT type = *static_cast<CSHORT*>(object);
    if (type == IO_TYPE_DEVICE) {
        DereferenceDevice(static_cast<DEVICE_OBJECT*>(object));
    } else if (type == IO_TYPE_FILE) {
        DereferenceFile(static_cast<FILE_OBJECT*>(object));
    }
}

}  // namespace nt
