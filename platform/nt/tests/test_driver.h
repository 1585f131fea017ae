// A small driver for the kernel's tests: a function device per physical device, named
// "\Device\TestDrv<n>", that echoes buffered controls, holds reads pending until a timer's
// deferred call or a cancellation ends them, forwards Plug and Play and power requests, answers
// one WMI block and keeps a log of what it saw. Its state is plain data in the device extension,
// as a driver's is.
#pragma once

#include <cstdint>

#include "platform/nt/cancel.h"
#include "platform/nt/device_object.h"
#include "platform/nt/dpc.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/event.h"
#include "platform/nt/remove_lock.h"
#include "platform/nt/timer.h"
#include "platform/nt/wmi.h"

namespace nt::testing {

constexpr ULONG kIoctlEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Pends; completed by the completion timer (arm with kIoctlArmCompletion) or cancelled.
constexpr ULONG kIoctlPendRead =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input: u32 ms until the pending read completes with one byte 0x5A.
constexpr ULONG kIoctlArmCompletion =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Output: the calling thread's user SID text (NUL-terminated, ASCII).
constexpr ULONG kIoctlWhoCalls =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Always fails with a private status (error severity): its output must not be copied back.
constexpr ULONG kIoctlFailPrivate =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS);

inline constexpr GUID kTestBlockGuid{
    0x4731F89C, 0x71CB, 0x11D1, {0xA5, 0x2C, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};
inline constexpr std::uint32_t kCodeStarted = 0x6007000D;
inline constexpr std::uint32_t kCodeNotFound = 0xE0070005;

struct TestExtension {
    DEVICE_OBJECT* self;
    DEVICE_OBJECT* lower;
    DEVICE_OBJECT* pdo;
    IO_REMOVE_LOCK remove_lock;
    IRP* pending_read;  // guarded by the cancel spin lock
    KTIMER completion_timer;
    KDPC completion_dpc;
    LONG completions;    // reads ended by the timer's deferred call
    LONG cancellations;  // reads ended by their cancel routine
    UCHAR pnp_log[32];   // minor functions seen, in order
    LONG pnp_count;
    NTSTATUS query_remove_answer;  // STATUS_SUCCESS or a veto
    BOOLEAN veto_while_open;       // query-remove fails STATUS_DEVICE_BUSY while a file is open
    LONG open_handles;
    WMILIB_CONTEXT wmi;
    WMIGUIDREGINFO wmi_guid;
};

// The driver's image: name "TestDrv", its entry, and a message table with the two codes above.
DriverImage TestDriverImage();
TestExtension* ExtensionOf(DEVICE_OBJECT* device);
// Writes an error-log entry for the device with one insertion string, or none when it would
// not fit in the platform's limit (as the drivers do).
void LogWithString(DEVICE_OBJECT* device, std::uint32_t code, ULONG unique,
                   std::u16string_view text);

}  // namespace nt::testing
