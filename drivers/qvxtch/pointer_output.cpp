// What the engine hands out: pointer events injected into the mouse class as absolute input,
// with the button pressed remembered for its release, and click sounds sent to the beep device
// without waiting for them.
#include <algorithm>

#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/drivers/beep_control_codes.h"
#include "platform/nt/file_object.h"
#include "platform/nt/io_call.h"
#include "platform/nt/irql.h"
#include "platform/nt/pool.h"

namespace qvxtch {

using namespace nt;

namespace {

// A press chooses the right button when the user's swap_mouse_button parameter is 1, or else the
// left, and keeps it in remembered_button. A release then ends whichever button was remembered, so
// the release matches the press even if the swap setting changes during a touch. Drags and moves
// report no button change.
USHORT ButtonFlags(Touchscreen* ts, engine::PointerType type) {
    switch (type) {
        case engine::PointerType::press:
            ts->remembered_button = ts->parameters.user.swap_mouse_button == 1
                                        ? MOUSE_RIGHT_BUTTON_DOWN
                                        : MOUSE_LEFT_BUTTON_DOWN;
            return ts->remembered_button;
        case engine::PointerType::release:
            return ts->remembered_button == MOUSE_RIGHT_BUTTON_DOWN ? MOUSE_RIGHT_BUTTON_UP
                                                                    : MOUSE_LEFT_BUTTON_UP;
        case engine::PointerType::drag:
        case engine::PointerType::move:
            return 0;
    }
    // A type outside the four handled ones reports no button change.
    return 0;
}

// The completion frees the parameter block and the request that carried it.
// STATUS_MORE_PROCESSING_REQUIRED tells the I/O manager not to touch the request after IoFreeIrp.
NTSTATUS FreeBeepRequest(DEVICE_OBJECT*, IRP* irp, PVOID parameters) {
    ExFreePool(parameters);
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

// Nothing is sent while pointer output is off or no mouse class service is connected.
void PointerEvent(void* user, engine::PointerType type, std::uint32_t, std::uint16_t x,
                  std::uint16_t y) {
    auto* ts = static_cast<Touchscreen*>(user);
    const DriverState* state = DriverStateOf(ts->driver);
    if (!ts->pointer_enabled.load() || state->class_service == nullptr) return;
    // The class service is called at dispatch level. A caller below that level is raised and then
    // lowered back afterwards; a caller already at or above it stays where it is.
    const KIRQL old =
        KeGetCurrentIrql() < DISPATCH_LEVEL ? KfRaiseIrql(DISPATCH_LEVEL) : KeGetCurrentIrql();
    // The one input record lives in the touchscreen, and the end pointer one past it hands the
    // class service exactly one record.
    ts->input = MOUSE_INPUT_DATA{};
    ts->input.UnitId = 1;
    // X and Y are taken as absolute positions across the whole virtual desktop, not as motion.
    ts->input.Flags = MOUSE_MOVE_ABSOLUTE | MOUSE_VIRTUAL_DESKTOP;
    ts->input.ButtonFlags = ButtonFlags(ts, type);
    ts->input.LastX = x;
    ts->input.LastY = y;
    ULONG consumed = 0;
    state->class_service(state->class_device, &ts->input, &ts->input + 1, &consumed);
    if (old < DISPATCH_LEVEL) KfLowerIrql(old);
}

// The sound is sent without waiting for it. If the request or its parameter block cannot be
// allocated, the sound is dropped without an error.
void ClickSound(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    auto* ts = static_cast<Touchscreen*>(user);
    DEVICE_OBJECT* beep = ts->beep_device;
    if (!ts->pointer_enabled.load() || beep == nullptr) return;
    IRP* irp = IoAllocateIrp(beep->StackSize, FALSE);
    auto* parameters = irp != nullptr ? static_cast<BEEP_SET_PARAMETERS*>(ExAllocatePoolWithTag(
                                            NonPagedPool, sizeof(BEEP_SET_PARAMETERS), kPoolTag))
                                      : nullptr;
    if (parameters == nullptr) {
        if (irp != nullptr) IoFreeIrp(irp);
        return;
    }
    // The frequency is held between kBeepMinimumHz and kBeepMaximumHz, so any request value lands
    // within the beep limits.
    parameters->Frequency = std::clamp(frequency_hz, kBeepMinimumHz, kBeepMaximumHz);
    parameters->Duration = duration_ms;
    irp->AssociatedIrp.SystemBuffer = parameters;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->FileObject = ts->beep_file;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_BEEP_SET;
    next->Parameters.DeviceIoControl.InputBufferLength = sizeof(BEEP_SET_PARAMETERS);
    IoSetCompletionRoutine(irp, FreeBeepRequest, parameters, TRUE, TRUE, TRUE);
    // The call's status is ignored; the completion frees the request either way.
    IoCallDriver(beep, irp);
}

// A second open while the beep file is held does nothing. The device pointer stays valid through
// the file reference taken here.
NTSTATUS OpenBeepDevice(Touchscreen* ts) {
    if (ts->beep_file != nullptr) return STATUS_SUCCESS;
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, kBeepDeviceName);
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* device = nullptr;
    const NTSTATUS status = IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device);
    if (!NT_SUCCESS(status)) return status;
    ts->beep_file = file;
    ts->beep_device = device;
    return STATUS_SUCCESS;
}

// Both fields are cleared before the file reference is dropped. The device pointer came with the
// file, so it gets no dereference of its own.
void CloseBeepDevice(Touchscreen* ts) {
    if (ts->beep_file == nullptr) return;
    FILE_OBJECT* file = ts->beep_file;
    ts->beep_device = nullptr;
    ts->beep_file = nullptr;
    ObfDereferenceObject(file);
}

}  // namespace qvxtch
