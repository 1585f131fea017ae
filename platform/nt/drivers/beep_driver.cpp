// The beep device: open and close always succeed; the one control code goes to the sink.
#include "platform/nt/drivers/beep_driver.h"

#include <cstring>

#include "platform/nt/drivers/beep_control_codes.h"
#include "platform/nt/io_call.h"

namespace qvx::drivers {

using namespace nt;

namespace {

// The tones a speaker can sound; zero frequency or duration silences it.
constexpr ULONG kLowestFrequency = 0x25;
// With kLowestFrequency, this bounds the accepted tones to 0x25 through 0x7FFF inclusive. Any
// other frequency is refused unless the request is a silence.
constexpr ULONG kHighestFrequency = 0x7FFF;

// The device extension. LoadBeepDriver sets its sink before clearing DO_DEVICE_INITIALIZING.
struct BeepExtension {
    backends::BeepSink* sink;
};

// Every request is completed synchronously with no bytes returned, so no dispatch routine here
// returns STATUS_PENDING.
NTSTATUS Complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BeepCreateClose(DEVICE_OBJECT* /*device*/, IRP* irp) {
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS BeepSet(BeepExtension* ext, IRP* irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    // With buffered I/O the input sits in SystemBuffer. A buffer shorter than the 8-byte record is
    // refused before anything is read from it.
    if (p.InputBufferLength < sizeof(BEEP_SET_PARAMETERS)) {
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
    BEEP_SET_PARAMETERS beep{};
    // Copied out rather than cast, so the buffer's alignment does not matter.
    std::memcpy(&beep, irp->AssociatedIrp.SystemBuffer, sizeof(beep));
    const bool silence = beep.Frequency == 0 || beep.Duration == 0;
    // The range check applies only to real tones. For example, frequency 10 with duration 50 is
    // refused, while frequency 10 with duration 0 counts as a silence and reaches the sink.
    if (!silence && (beep.Frequency < kLowestFrequency || beep.Frequency > kHighestFrequency)) {
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
    ext->sink->beep(beep.Frequency, beep.Duration);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS BeepDeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    auto* ext = static_cast<BeepExtension*>(device->DeviceExtension);
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    if (code == IOCTL_BEEP_SET) return BeepSet(ext, irp);
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

void BeepUnload(DRIVER_OBJECT* driver) {
    // IoDeleteDevice takes the device off the driver's list, so the loop ends when no device is
    // left.
    while (driver->DeviceObject != nullptr)
        IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS BeepEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->MajorFunction[IRP_MJ_CREATE] = BeepCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = BeepCreateClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = BeepCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = BeepDeviceControl;
    driver->DriverUnload = BeepUnload;
    return STATUS_SUCCESS;
}

}  // namespace

DriverImage BeepDriverImage() {
    return DriverImage{u"Beep", BeepEntry, {}};
}

NTSTATUS LoadBeepDriver(Kernel& kernel, backends::BeepSink& sink, DRIVER_OBJECT** driver) {
    *driver = nullptr;
    DRIVER_OBJECT* loaded = nullptr;
    // An empty path makes Load use the default service key under Services\Beep.
    NTSTATUS status = kernel.drivers().Load(BeepDriverImage(), u"", &loaded);
    if (!NT_SUCCESS(status)) return status;
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, kBeepDeviceName);
    DEVICE_OBJECT* device = nullptr;
    status =
        IoCreateDevice(loaded, sizeof(BeepExtension), &name, FILE_DEVICE_BEEP, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        // If the device cannot be created, the driver is unloaded again, so the caller gets
        // nothing loaded and *driver stays null.
        kernel.drivers().Unload(loaded);
        return status;
    }
    static_cast<BeepExtension*>(device->DeviceExtension)->sink = &sink;
    // Buffered I/O is set before DO_DEVICE_INITIALIZING is cleared.
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    *driver = loaded;
    return STATUS_SUCCESS;
}

}  // namespace qvx::drivers
