// The serial port driver's entry, its ports, and the create, cleanup and close requests.
#include "platform/nt/drivers/serial_driver.h"

#include <new>
#include <string>

#include "platform/backends/simulated_serial_line.h"
#include "platform/backends/tty_serial_line.h"
#include "platform/base/log.h"
#include "platform/nt/cancel.h"
#include "platform/nt/drivers/backend_call_scope.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_port.h"
#include "platform/nt/io_call.h"
#include "platform/nt/object_names.h"

namespace qvx::drivers {

using namespace nt;

namespace {

// Component name for this driver's log lines.
constexpr std::string_view kComponent = "serial";

// Decimal text of n as char16_t; std::to_string yields ASCII digits, so widening each char is
// exact. For COM1, the device name gets "0" and the link gets "1".
std::u16string Number(int n) {
    std::u16string text;
    for (char c : std::to_string(n))
        text.push_back(static_cast<char16_t>(c));
    return text;
}

// The line opens with the port; the characters it hands up go to the input queue and raise the
// received-character event.
NTSTATUS SerialCreate(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    // The queue is emptied before the line opens, so bytes from an earlier session are not read as
    // new.
    port->input->clear();
    const backends::BackendResult opened = port->line->open([port](std::span<const UCHAR> bytes) {
        BackendCallScope scope(*port->kernel);
        port->input->deliver(bytes);
        // The event is noted after the bytes are in the queue, so a wait that ends on it finds
        // them ready to read.
        SerialNoteEvents(port, SERIAL_EV_RXCHAR);
    });
    if (!opened.ok()) {
        // Compared with the previous failure's message; only a new message is logged.
        if (opened.message != port->open_failure) {
            qvx::Log(qvx::LogLevel::Warning, kComponent, opened.message);
        }
        port->open_failure = opened.message;
        // A line that another program of the machine holds is a port in use.
        const NTSTATUS status =
            opened.status == STATUS_SHARING_VIOLATION ? STATUS_ACCESS_DENIED : opened.status;
        return CompleteRequest(irp, status);
    }
    // A success forgets the failure, so the next failed open warns again.
    port->open_failure.clear();
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    // Each open starts with no mask and no events, reset under the lock that guards them.
    port->wait_mask = 0;
    port->events = 0;
    IoReleaseCancelSpinLock(old);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// The handle's last close ends everything it has under way.
NTSTATUS SerialCleanup(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    // The wait goes first, then reads, then writes; the line itself stays open until the close
    // request.
    SerialCancelWait(port);
    SerialCancelReads(port);
    SerialCancelWrites(port);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS SerialClose(DEVICE_OBJECT* device, IRP* irp) {
    SerialPort* port = PortOf(device);
    // The line stops first so that no more bytes are delivered; then the write timer is cancelled
    // and the queue emptied.
    port->line->close();
    KeCancelTimer(&port->write_timer);
    port->input->clear();
    return CompleteRequest(irp, STATUS_SUCCESS);
}

void DeletePort(DEVICE_OBJECT* device) {
    SerialPort* port = PortOf(device);
    UNICODE_STRING link{};
    RtlInitUnicodeString(&link, port->link_name.c_str());
    IoDeleteSymbolicLink(&link);
    KeCancelTimer(&port->write_timer);
    // The timer and its DPC live in the extension, so both are stopped before the port is
    // destroyed.
    KeRemoveQueueDpc(&port->write_timeout_dpc);
    // The port was built with placement new in the extension, so its destructor runs by hand,
    // before IoDeleteDevice releases that memory.
    port->~SerialPort();
    IoDeleteDevice(device);
}

void SerialUnload(DRIVER_OBJECT* driver) {
    // IoDeleteDevice unlinks each device from the driver's list, so the loop ends when the last
    // port is gone.
    while (driver->DeviceObject != nullptr)
        DeletePort(driver->DeviceObject);
}

NTSTATUS SerialEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->MajorFunction[IRP_MJ_CREATE] = SerialCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = SerialClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = SerialCleanup;
    driver->MajorFunction[IRP_MJ_READ] = SerialRead;
    driver->MajorFunction[IRP_MJ_WRITE] = SerialWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = SerialDeviceControl;
    driver->DriverUnload = SerialUnload;
    return STATUS_SUCCESS;
}

std::unique_ptr<backends::SerialLine> MakeLine(Kernel& kernel, const SerialPortConfig& config) {
    if (config.simulated != nullptr) {
        return std::make_unique<backends::SimulatedSerialLine>(kernel.clock(), *config.simulated);
    }
    return std::make_unique<backends::TtySerialLine>(config.tty_path);
}

bool Valid(const SerialPortConfig& config) {
    // Exactly one backend must be given. A simulated device without a path gives true != false,
    // and so does a path without a device. Both or neither compare equal and fail.
    return config.com_number >= 1 && config.com_number <= 256 &&
           (config.simulated != nullptr) != !config.tty_path.empty();
}

// The device is exclusive: the kernel refuses a second open while the first is held.
NTSTATUS CreatePort(Kernel& kernel, DRIVER_OBJECT* driver, const SerialPortConfig& config) {
    if (!Valid(config)) return STATUS_INVALID_PARAMETER;
    // COM numbers start at 1 and device numbers at 0, so COM3 becomes \Device\Serial2.
    const std::u16string name = u"\\Device\\Serial" + Number(config.com_number - 1);
    UNICODE_STRING device_name{};
    RtlInitUnicodeString(&device_name, name.c_str());
    DEVICE_OBJECT* device = nullptr;
    // The extension is sized for a SerialPort, and TRUE makes the device exclusive.
    NTSTATUS status = IoCreateDevice(driver, sizeof(SerialPort), &device_name,
                                     FILE_DEVICE_SERIAL_PORT, 0, TRUE, &device);
    if (!NT_SUCCESS(status))
        return status == STATUS_OBJECT_NAME_COLLISION ? STATUS_INVALID_PARAMETER : status;
    // Placement new builds the port in the extension; every path that deletes the device must run
    // its destructor first.
    auto* port = new (device->DeviceExtension) SerialPort();
    port->kernel = &kernel;
    port->device = device;
    port->com_number = config.com_number;
    port->link_name = u"\\DosDevices\\COM" + Number(config.com_number);
    port->line = MakeLine(kernel, config);
    port->input = std::make_unique<backends::SerialInputQueue>(kernel.clock());
    SerialInitializeWrites(port);
    UNICODE_STRING link{};
    RtlInitUnicodeString(&link, port->link_name.c_str());
    // The link is made only after the port is filled; on failure the port and device are undone
    // before returning.
    status = IoCreateSymbolicLink(&link, &device_name);
    if (!NT_SUCCESS(status)) {
        port->~SerialPort();
        IoDeleteDevice(device);
        return status;
    }
    // Buffered I/O gives reads and control codes their system buffer. Clearing the initializing
    // flag last lets opens in only from this point.
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

}  // namespace

SerialPort* PortOf(DEVICE_OBJECT* device) {
    return static_cast<SerialPort*>(device->DeviceExtension);
}

// Returns the status so that dispatch routines can return it directly; the count defaults to 0.
NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

DriverImage SerialDriverImage() {
    return DriverImage{u"Serial", SerialEntry, {}};
}

NTSTATUS LoadSerialDriver(Kernel& kernel, const SerialPortTable& ports, DRIVER_OBJECT** driver) {
    *driver = nullptr;
    DRIVER_OBJECT* loaded = nullptr;
    NTSTATUS status = kernel.drivers().Load(SerialDriverImage(), u"", &loaded);
    if (!NT_SUCCESS(status)) return status;
    for (const SerialPortConfig& config : ports) {
        status = CreatePort(kernel, loaded, config);
        if (!NT_SUCCESS(status)) {
            qvx::Log(qvx::LogLevel::Error, kComponent,
                     "COM" + std::to_string(config.com_number) + " cannot be made");
            // The first port that cannot be made stops the loop and unloads the driver; later
            // entries are not tried.
            kernel.drivers().Unload(loaded);
            return status;
        }
    }
    *driver = loaded;
    return STATUS_SUCCESS;
}

}  // namespace qvx::drivers
