// The mouse class tests' pointer-port driver.
#include "platform/nt/drivers/tests/pointer_port_test_driver.h"

#include <cstring>

#include "platform/nt/io_call.h"
#include "platform/nt/irql.h"
#include "platform/nt/power.h"

namespace qvx::drivers::testing {

using namespace nt;

namespace {

// Sets status and information and completes the request, then returns the status so each dispatch
// routine can return it directly.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The count rises before any check, so refused connects are counted too. Once a class service is
// stored, any later connect gets STATUS_SHARING_VIOLATION and the first connection stays; the size
// check comes only after that.
NTSTATUS Connect(PointerPortExtension* ext, IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    InterlockedIncrement(&ext->connects);
    if (ext->connection.ClassService != nullptr) return Complete(irp, STATUS_SHARING_VIOLATION);
    if (p.InputBufferLength < sizeof(CONNECT_DATA)) return Complete(irp, STATUS_INVALID_PARAMETER);
    // The connect record is read from Type3InputBuffer, not the system buffer.
    std::memcpy(&ext->connection, p.Type3InputBuffer, sizeof(CONNECT_DATA));
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS InternalControl(DEVICE_OBJECT* device, IRP* irp) {
    PointerPortExtension* ext = PortExtensionOf(device);
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    switch (p.IoControlCode) {
        case IOCTL_INTERNAL_MOUSE_CONNECT:
            return Connect(ext, irp);
        // Answers with fixed attributes; an output buffer smaller than MOUSE_ATTRIBUTES gets
        // STATUS_BUFFER_TOO_SMALL and nothing is copied.
        case IOCTL_MOUSE_QUERY_ATTRIBUTES: {
            if (p.OutputBufferLength < sizeof(MOUSE_ATTRIBUTES)) {
                return Complete(irp, STATUS_BUFFER_TOO_SMALL);
            }
            const MOUSE_ATTRIBUTES attributes{4, 2, 200, 100};
            std::memcpy(irp->AssociatedIrp.SystemBuffer, &attributes, sizeof(attributes));
            return Complete(irp, STATUS_SUCCESS, sizeof(attributes));
        }
        default:
            return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

// Create raises the open count and close lowers it; cleanup is routed here too but changes
// neither. Every request succeeds.
NTSTATUS CreateClose(DEVICE_OBJECT* device, IRP* irp) {
    PointerPortExtension* ext = PortExtensionOf(device);
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    if (major == IRP_MJ_CREATE) InterlockedIncrement(&ext->open_handles);
    if (major == IRP_MJ_CLOSE) InterlockedDecrement(&ext->open_handles);
    return Complete(irp, STATUS_SUCCESS);
}

// Every PnP request is marked successful and passed down unchanged. On removal the device is
// detached and deleted only after the lower driver has returned, and the extension is not touched
// after the delete.
NTSTATUS Pnp(DEVICE_OBJECT* device, IRP* irp) {
    PointerPortExtension* ext = PortExtensionOf(device);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(ext->lower, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(ext->lower);
        IoDeleteDevice(device);
    }
    return status;
}

// The next power request is allowed to start before this one is passed down unchanged.
NTSTATUS Power(DEVICE_OBJECT* device, IRP* irp) {
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(PortExtensionOf(device)->lower, irp);
}

// The extension is sized for PointerPortExtension, and lower holds whatever the attach returned.
// The initializing flag is cleared last, after the I/O flags are set.
NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    DEVICE_OBJECT* device = nullptr;
    const NTSTATUS status = IoCreateDevice(driver, sizeof(PointerPortExtension), nullptr,
                                           FILE_DEVICE_SERIAL_MOUSE_PORT, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    PointerPortExtension* ext = PortExtensionOf(device);
    ext->self = device;
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Create, cleanup and close share one routine; only internal device control, PnP and power get
// other handlers.
NTSTATUS Entry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = CreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = InternalControl;
    driver->MajorFunction[IRP_MJ_PNP] = Pnp;
    driver->MajorFunction[IRP_MJ_POWER] = Power;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

}  // namespace

// The image loaded by the tests names this driver and enters through Entry.
DriverImage PointerPortTestDriverImage() {
    return DriverImage{u"PointerPortTest", Entry, {}};
}

PointerPortExtension* PortExtensionOf(DEVICE_OBJECT* device) {
    return static_cast<PointerPortExtension*>(device->DeviceExtension);
}

// Returns 0 without calling anything until a class has connected. The IRQL is raised to dispatch
// level around the callback and restored to the caller's level; the vector is taken by value, so
// the pointers handed to the class stay valid for the whole call.
ULONG SendToClass(DEVICE_OBJECT* port_device, std::vector<MOUSE_INPUT_DATA> records) {
    const CONNECT_DATA& connection = PortExtensionOf(port_device)->connection;
    if (connection.ClassService == nullptr) return 0;
    auto* service = reinterpret_cast<PSERVICE_CALLBACK_ROUTINE>(connection.ClassService);
    ULONG consumed = 0;
    KIRQL old = 0;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    service(connection.ClassDeviceObject, records.data(), records.data() + records.size(),
            &consumed);
    KeLowerIrql(old);
    return consumed;
}

}  // namespace qvx::drivers::testing
