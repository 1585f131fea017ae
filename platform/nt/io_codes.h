// Numbers of the I/O system with the platform's values: major and minor request functions,
// device types, characteristics and flags, control-code layout, request flags.
#pragma once

#include "platform/nt/types.h"

namespace nt {

// Major functions.
inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
// Major function codes index the driver's MajorFunction table in IoCallDriver.
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_READ = 0x03;
inline constexpr UCHAR IRP_MJ_WRITE = 0x04;
inline constexpr UCHAR IRP_MJ_FLUSH_BUFFERS = 0x09;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
inline constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
// The highest major function listed, equal to IRP_MJ_PNP.
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Plug and Play minor functions.
inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
// PnP minor functions sit in MinorFunction of a request whose major function is IRP_MJ_PNP.
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
inline constexpr UCHAR IRP_MN_QUERY_DEVICE_RELATIONS = 0x07;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_QUERY_PNP_DEVICE_STATE = 0x14;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// Power minor functions.
inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
// Power minors go with IRP_MJ_POWER; some share values with the PnP and WMI minors, so a minor is
// read only together with its major.
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

// System-control (WMI) minor functions.
inline constexpr UCHAR IRP_MN_QUERY_ALL_DATA = 0x00;
// WMI minors go with IRP_MJ_SYSTEM_CONTROL and use the WMI parameters of the stack location.
inline constexpr UCHAR IRP_MN_QUERY_SINGLE_INSTANCE = 0x01;
inline constexpr UCHAR IRP_MN_CHANGE_SINGLE_INSTANCE = 0x02;
inline constexpr UCHAR IRP_MN_CHANGE_SINGLE_ITEM = 0x03;
inline constexpr UCHAR IRP_MN_REGINFO = 0x08;

// Device types.
inline constexpr DEVICE_TYPE FILE_DEVICE_BEEP = 0x01;
// Device types fill the top 16 bits of a control code built by CTL_CODE.
inline constexpr DEVICE_TYPE FILE_DEVICE_MOUSE = 0x0F;
inline constexpr DEVICE_TYPE FILE_DEVICE_SERIAL_PORT = 0x1B;
inline constexpr DEVICE_TYPE FILE_DEVICE_SERIAL_MOUSE_PORT = 0x1A;
inline constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x2A;

// Device characteristics.
inline constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;

// Device object flags.
inline constexpr ULONG DO_EXCLUSIVE = 0x00000008;
// These are bits in DEVICE_OBJECT::Flags; CheckOpenable refuses opens while DO_DEVICE_INITIALIZING
// is set and allows a DO_EXCLUSIVE device only one open at a time.
inline constexpr ULONG DO_BUFFERED_IO = 0x00000004;
inline constexpr ULONG DO_DIRECT_IO = 0x00000010;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
inline constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

// Control codes: device type << 16 | access << 14 | function << 2 | method.
inline constexpr ULONG METHOD_BUFFERED = 0;
// A method occupies the low two bits; IoBuildDeviceIoControlRequest treats both direct methods
// like METHOD_BUFFERED and passes only METHOD_NEITHER buffers through unchanged.
inline constexpr ULONG METHOD_IN_DIRECT = 1;
inline constexpr ULONG METHOD_OUT_DIRECT = 2;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
// No argument is masked, so each must fit its field: method and access in 2 bits, function in 12.
// For example, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS) is 0x220000
// | 0x2000 = 0x222000.
constexpr ULONG CTL_CODE(ULONG device_type, ULONG function, ULONG method, ULONG access) {
    return (device_type << 16) | (access << 14) | (function << 2) | method;
}
// For example, 0x222003 gives 3, METHOD_NEITHER.
constexpr ULONG MethodOfControlCode(ULONG code) {
    return code & 3;
}

// Request flags.
inline constexpr ULONG IRP_BUFFERED_IO = 0x00000010;
// AttachSystemBuffer sets these flags; FinishThreadedIrp frees the system buffer when DEALLOCATE
// is set and copies output back when INPUT_OPERATION is set.
inline constexpr ULONG IRP_DEALLOCATE_BUFFER = 0x00000020;
inline constexpr ULONG IRP_INPUT_OPERATION = 0x00000040;

// Stack location control bits.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
// IoSetCompletionRoutine sets the invoke bits and RoutineWanted tests them; IoMarkIrpPending sets
// the pending bit and the completion walk reads it into PendingReturned.
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// IoCompleteRequest ignores its priority boost, so this value changes nothing.
inline constexpr CCHAR IO_NO_INCREMENT = 0;

}  // namespace nt
