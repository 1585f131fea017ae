// The mouse class driver: its entry, add-device, and the requests it passes to the port below.
#include "platform/nt/drivers/mouse_class_driver.h"

#include <string>

#include "platform/nt/drivers/mouse_class_device.h"
#include "platform/nt/io_call.h"
#include "platform/nt/power.h"

namespace qvx::drivers {

using namespace nt;

namespace {

// The driver object extension's key; its block holds the sink.
char kSinkSlot;

// The driver object extension block, keyed by the address of kSinkSlot and made in
// LoadMouseClassDriver.
struct MouseClassDriverData {
    backends::PointerSink* sink;
};

// Bounds the name search to PointerClass0 through PointerClass63.
constexpr int kMaxClassDevices = 64;

// Opens, cleanups and closes go to the port, which counts the handles on its device.
NTSTATUS PassToPort(DEVICE_OBJECT* device, IRP* irp) {
    // Skipping hands this same stack location to the port, so no class completion routine runs for
    // these requests.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ClassExtensionOf(device)->lower, irp);
}

NTSTATUS MouseClassPower(DEVICE_OBJECT* device, IRP* irp) {
    // The next power request is allowed to start before this one is passed to the port.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ClassExtensionOf(device)->lower, irp);
}

// The first free "\Device\PointerClass<n>".
NTSTATUS CreateClassDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT** device, std::u16string* name) {
    NTSTATUS status = STATUS_OBJECT_NAME_COLLISION;
    // Tries n = 0, 1, ... for as long as the name is taken. Any other status, success or failure,
    // ends the loop. If all 64 names are taken, the result stays STATUS_OBJECT_NAME_COLLISION.
    for (int n = 0; n < kMaxClassDevices && status == STATUS_OBJECT_NAME_COLLISION; ++n) {
        *name = u"\\Device\\PointerClass";
        // The digits are ASCII, so widening each char gives the UTF-16 text. For example, n = 12
        // appends u"12".
        for (char c : std::to_string(n))
            name->push_back(static_cast<char16_t>(c));
        UNICODE_STRING text{};
        RtlInitUnicodeString(&text, name->c_str());
        status = IoCreateDevice(driver, sizeof(MouseClassExtension), &text, FILE_DEVICE_MOUSE, 0,
                                FALSE, device);
    }
    return status;
}

NTSTATUS MouseClassAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    // The block allocated by LoadMouseClassDriver. Every class device takes the same sink from it.
    auto* data = static_cast<MouseClassDriverData*>(IoGetDriverObjectExtension(driver, &kSinkSlot));
    DEVICE_OBJECT* device = nullptr;
    std::u16string name;
    const NTSTATUS status = CreateClassDevice(driver, &device, &name);
    if (!NT_SUCCESS(status)) return status;
    MouseClassExtension* ext = ClassExtensionOf(device);
    ext->self = device;
    ext->pdo = pdo;
    ext->sink = data->sink;
    // Copies at most 31 characters. The longest name, "\Device\PointerClass63", is 22.
    name.copy(ext->name, std::size(ext->name) - 1);
    // Attaches on top of the stack that pdo belongs to. If that fails, the new device is deleted,
    // so no unattached class device is left behind.
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (ext->lower == nullptr) {
        IoDeleteDevice(device);
        return STATUS_NO_SUCH_DEVICE;
    }
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    // Initializing is cleared last, after the lower device, the sink and the flags are set.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS MouseClassEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->MajorFunction[IRP_MJ_CREATE] = PassToPort;
    driver->MajorFunction[IRP_MJ_CLEANUP] = PassToPort;
    driver->MajorFunction[IRP_MJ_CLOSE] = PassToPort;
    driver->MajorFunction[IRP_MJ_PNP] = MouseClassPnp;
    driver->MajorFunction[IRP_MJ_POWER] = MouseClassPower;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = PassToPort;  // WMI for the port below
    driver->DriverExtension->AddDevice = MouseClassAddDevice;
    return STATUS_SUCCESS;
}

}  // namespace

DriverImage MouseClassDriverImage() {
    return DriverImage{u"Mouclass", MouseClassEntry, {}};
}

NTSTATUS LoadMouseClassDriver(Kernel& kernel, backends::PointerSink& sink, DRIVER_OBJECT** driver) {
    *driver = nullptr;
    DRIVER_OBJECT* loaded = nullptr;
    // An empty path makes Load use the default service key under Services\Mouclass.
    NTSTATUS status = kernel.drivers().Load(MouseClassDriverImage(), u"", &loaded);
    if (!NT_SUCCESS(status)) return status;
    PVOID block = nullptr;
    status =
        IoAllocateDriverObjectExtension(loaded, &kSinkSlot, sizeof(MouseClassDriverData), &block);
    if (!NT_SUCCESS(status)) {
        // If the extension cannot be allocated, the driver is unloaded again and *driver stays
        // null.
        kernel.drivers().Unload(loaded);
        return status;
    }
    static_cast<MouseClassDriverData*>(block)->sink = &sink;
    *driver = loaded;
    return STATUS_SUCCESS;
}

bool QueryMouseClass(DEVICE_OBJECT* class_device, MouseClassState* state) {
    // Comparing DriverInit with this driver's entry tells class devices apart from other devices,
    // so another driver's extension is never read as a class extension.
    if (class_device == nullptr || class_device->DriverObject->DriverInit != MouseClassEntry) {
        return false;
    }
    const MouseClassExtension* ext = ClassExtensionOf(class_device);
    state->connected = ext->connected != FALSE;
    state->input_open = ext->input_file != nullptr;
    state->attributes = ext->attributes;
    // The count is a LONG in the extension and is reported as unsigned.
    state->records = static_cast<ULONG>(ext->records);
    return true;
}

}  // namespace qvx::drivers
