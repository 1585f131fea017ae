// Device I/O: handles of devices ("\\.\COM1", "\\.\QvxTch0", "\\?\" interface paths) that
// CreateFile opens through the process's device gateway, and the calls on them. ReadFile,
// WriteFile and CloseHandle serve device handles as well as files (files.h, process.h).
//
// Calls are synchronous: a handle opened with FILE_FLAG_OVERLAPPED still waits for each request
// to complete when used without an OVERLAPPED. A call given an OVERLAPPED fails with
// ERROR_NOT_SUPPORTED (no overlapped device I/O yet).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/device_gateway.h"
#include "platform/win32/win_types.h"

struct OVERLAPPED;

namespace win {

inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// The parts of a control code: CTL_CODE(type, function, method, access).
inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD METHOD_IN_DIRECT = 1;
inline constexpr DWORD METHOD_OUT_DIRECT = 2;
inline constexpr DWORD METHOD_NEITHER = 3;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;
constexpr DWORD CTL_CODE(DWORD device_type, DWORD function, DWORD method, DWORD access) {
    return (device_type << 16) | (access << 14) | (function << 2) | method;
}

// Sends a control code to the device. TRUE with the bytes the driver returned; FALSE with the
// status's error otherwise. A warning status (STATUS_BUFFER_OVERFLOW: the output holds part of
// the data) also fails, with ERROR_MORE_DATA, and still gives the bytes returned. A code whose
// access bits ask for reading or writing needs a handle opened for it (ERROR_ACCESS_DENIED).
// ERROR_INVALID_HANDLE for a handle that is not a device.
BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, const void* in_buffer,
                     DWORD in_buffer_size, void* out_buffer, DWORD out_buffer_size,
                     DWORD* bytes_returned, OVERLAPPED* overlapped);

// The message of the last failed connection to the host in this process (for tools to show when
// CreateFile of a device failed because no host is running); empty when none failed.
std::string LastHostConnectionMessage();

namespace device_io {

// The device side of CreateFile, ReadFile and WriteFile (files.cpp dispatches to them).
// name: "\\.\X" or "\\?\X", ANSI.
HANDLE Open(std::string_view name, DWORD desired_access, DWORD share_mode,
            DWORD creation_disposition, DWORD flags_and_attributes);
bool IsDevice(HANDLE handle);
// The gateway and its device number behind a device handle, for requests about the device that
// are not I/O (the host's notifications); false for a handle that is not a device.
bool GatewayDevice(HANDLE handle, std::shared_ptr<DeviceGateway>* gateway, std::uint64_t* device);
BOOL Read(HANDLE device, void* buffer, DWORD bytes_to_read, DWORD* bytes_read,
          OVERLAPPED* overlapped);
BOOL Write(HANDLE device, const void* buffer, DWORD bytes_to_write, DWORD* bytes_written,
           OVERLAPPED* overlapped);

}  // namespace device_io
}  // namespace win
