// Add-device: the touchscreens of the driver, each a pointer-port device for the mouse class
// and a control device for user mode, both on one extension, attached to the physical device's
// stack.
#include <new>
#include <string>

#include "drivers/qvxtch/kernel_parameter_source.h"
#include "drivers/qvxtch/touchscreen.h"
#include "engine/params/config_builder.h"
#include "engine/params/key_paths.h"
#include "engine/params/parameter_reader.h"
#include "platform/nt/io_codes.h"
#include "platform/nt/wmi.h"

namespace qvxtch {

using namespace nt;

namespace {

// The engine's diagnostic callback; every diagnostic is dropped.
void NoDiagnostic(void*, engine::Diagnostic) {}

// Appends the number in decimal, each ASCII digit widened to char16_t. For example, prefix
// `\Device\PointerPort` and 3 give `\Device\PointerPort3`.
std::u16string Numbered(std::u16string_view prefix, std::uint32_t number) {
    std::u16string name(prefix);
    for (const char c : std::to_string(number))
        name += static_cast<char16_t>(c);
    return name;
}

// The pointer-port device with the first free index; nullptr after logging when none is free.
DEVICE_OBJECT* CreatePointerPort(DRIVER_OBJECT* driver, std::uint32_t* index, NTSTATUS* status) {
    std::u16string name;
    // Indices are tried from 0 up. A name collision moves on to the next index; any other failure
    // stops at once. The logged name is the last one tried. `*status` keeps the last result, and
    // AddDevice reads a collision as running out of pointer ports.
    for (int i = 0; i < kMaxPointerPorts; ++i) {
        name = Numbered(u"\\Device\\PointerPort", static_cast<std::uint32_t>(i));
        UNICODE_STRING counted{};
        RtlInitUnicodeString(&counted, name.c_str());
        DEVICE_OBJECT* device = nullptr;
        *status =
            IoCreateDevice(driver, sizeof(Touchscreen), &counted, FILE_DEVICE_SERIAL_MOUSE_PORT,
                           FILE_DEVICE_SECURE_OPEN, FALSE, &device);
        if (NT_SUCCESS(*status)) {
            *index = static_cast<std::uint32_t>(i);
            return device;
        }
        if (*status != STATUS_OBJECT_NAME_COLLISION) break;
    }
    WriteLogEntry(driver, kLogTooManyPointerPorts, LogSite::pointer_port_name, name);
    return nullptr;
}

// The control device, whose extension pointer is made to point at the touchscreen.
void CreateControlDevice(Touchscreen* ts) {
    ts->control_name = Numbered(u"\\DosDevices\\QvxTch", ts->number);
    UNICODE_STRING counted{};
    RtlInitUnicodeString(&counted, ts->control_name.c_str());
    DEVICE_OBJECT* control = nullptr;
    const NTSTATUS status = IoCreateDevice(ts->driver, sizeof(std::uint32_t), &counted,
                                           FILE_DEVICE_UNKNOWN, 0, FALSE, &control);
    if (!NT_SUCCESS(status)) {
        // On failure the touchscreen goes on without a control device.
        WriteLogEntry(ts->port_device, kLogTooManyPointerPorts, LogSite::control_device,
                      ts->control_name);
        return;
    }
    ts->control_device = control;
    // The control device's own extension is saved so that Discard can put it back before deleting
    // the device. Requests to the control device then reach the touchscreen through
    // `DeviceExtension`.
    ts->control_own_extension = control->DeviceExtension;
    control->DeviceExtension = ts;
    control->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    // A device made outside DriverEntry takes no requests until this flag is cleared.
    control->Flags &= ~DO_DEVICE_INITIALIZING;
}

// A touchscreen that could not join the physical device's stack goes again, with both devices.
void Discard(Touchscreen* ts) {
    StopTimers(ts);
    CloseBeepDevice(ts);
    // Both device pointers are copied out before the destructor runs on the extension that holds
    // them. The port device is deleted last because its extension is the Touchscreen's memory.
    DEVICE_OBJECT* port_device = ts->port_device;
    DEVICE_OBJECT* control = ts->control_device;
    if (control != nullptr) control->DeviceExtension = ts->control_own_extension;
    ts->~Touchscreen();
    if (control != nullptr) IoDeleteDevice(control);
    IoDeleteDevice(port_device);
}

NTSTATUS AddTouchscreen(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo, std::uint32_t number) {
    std::uint32_t index = 0;
    NTSTATUS status = STATUS_SUCCESS;
    DEVICE_OBJECT* device = CreatePointerPort(driver, &index, &status);
    if (device == nullptr) return status;
    // Placement new into the port device's extension, sized in CreatePointerPort; Discard runs the
    // destructor by hand.
    auto* ts = new (device->DeviceExtension) Touchscreen;
    ts->driver = driver;
    ts->port_device = device;
    ts->pdo = pdo;
    ts->number = number;
    ts->port_index = index;
    ts->port_device_name = Numbered(u"\\Device\\PointerPort", index);
    ts->registry_path = DriverStateOf(driver)->registry_path;
    ts->log.bind(device);

    ts->attributes = MOUSE_ATTRIBUTES{4, 2, 200, 100};
    ReadParameters(ts);
    OpenBeepDevice(ts);  // a failure here is retried by the start attempts
    ts->engine.set_up({ts, PointerEvent, ClickSound, NoDiagnostic, nullptr},
                      engine::BuildSerialEngineConfig(ts->parameters));
    // The pointer starts enabled unless the instance's `disable_on_boot` is nonzero.
    ts->pointer_enabled.store(ts->parameters.instance.disable_on_boot == 0);

    // Timers and the tick start before the attach. If the attach fails, Discard stops them again.
    ArmStartTimer(ts);
    StartTick(ts);
    CreateControlDevice(ts);
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;

    ts->lower = IoAttachDeviceToDeviceStack(device, pdo);
    // AddDevice turns this failure into STATUS_INSUFFICIENT_RESOURCES.
    if (ts->lower == nullptr) {
        Discard(ts);
        return STATUS_NO_SUCH_DEVICE;
    }
    // The remove lock and WMI are set up only once the device is on the stack. `wmi_registered`
    // records whether registration succeeded.
    IoInitializeRemoveLock(&ts->remove_lock, kPoolTag, 0, kRemoveLockHighWater);
    InitialiseWmi(ts);
    ts->wmi_registered = NT_SUCCESS(IoWMIRegistrationControl(device, WMIREG_ACTION_REGISTER));
    return STATUS_SUCCESS;
}

}  // namespace

Touchscreen::Touchscreen() : link(port, protocol_clock, log, engine) {
    // Port completions run under the engine's lock. Read failures go to PortReadFailed with this
    // touchscreen as context.
    port.set_completion_lock(&engine_lock);
    link.set_read_failure_handler(PortReadFailed, this);
}

void ReadParameters(Touchscreen* ts) {
    KernelParameterSource source;
    const DriverState* state = DriverStateOf(ts->driver);
    // The parameters come from the driver's base key and the instance name for this touchscreen's
    // number.
    ts->parameters =
        engine::ReadParameterSet(source, {engine::ParameterReader::NtSerial, state->base_key,
                                          engine::SerialInstanceName(ts->number)});
}

NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    DriverState* state = DriverStateOf(driver);
    // `devices_created` lives in the driver state, so it carries over between calls. For example,
    // with `ts_number` 3 and none made, this call makes numbers 0, 1 and 2 on one pdo; a later
    // call then makes none and returns success. On a collision the count is not advanced, so a
    // later call tries that number again.
    while (state->devices_created < state->ts_number) {
        const NTSTATUS status = AddTouchscreen(driver, pdo, state->devices_created);
        // Too many pointer ports: the touchscreens made so far stay, and the driver loads.
        if (status == STATUS_OBJECT_NAME_COLLISION) break;
        if (!NT_SUCCESS(status)) return STATUS_INSUFFICIENT_RESOURCES;
        ++state->devices_created;
    }
    return STATUS_SUCCESS;
}

}  // namespace qvxtch
