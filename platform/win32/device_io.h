// Device I/O: handles of devices ("\\.\COM1", "\\.\QvxTch0", "\\?\" interface paths) that
// CreateFile opens through the process's device gateway, and the calls on them. ReadFile,
// WriteFile and CloseHandle serve device handles as well as files (files.h, process.h).
//
// Overlapped I/O: on a handle opened with FILE_FLAG_OVERLAPPED, a call given an OVERLAPPED starts
// the request on one of the handle's request threads (threads of the process's clock, each with
// a thread id of its own, so that requests under way never queue behind one another at the host)
// and returns FALSE with ERROR_IO_PENDING, always, even when the request has already ended.
// Meanwhile Internal is STATUS_PENDING; at the end Internal holds the request's status (its 32-bit
// value), InternalHigh the bytes transferred, and the event (when given, reset at the start) is
// set. GetOverlappedResult reads them. The same handle used without an OVERLAPPED waits for each
// request. A handle opened without the flag and given an OVERLAPPED does the call at once and
// still fills the OVERLAPPED and sets its event. CloseHandle cancels what is under way on the
// handle and returns once every request has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/device_gateway.h"
#include "platform/win32/win_types.h"

using ULONG_PTR = std::uintptr_t;

struct OVERLAPPED {
    ULONG_PTR Internal;      // the request's status; STATUS_PENDING while it is under way
    ULONG_PTR InternalHigh;  // the bytes it transferred
    union {
        __extension__ struct {
            DWORD Offset;  // file position: devices do not use it
            DWORD OffsetHigh;
        };
        void* Pointer;
    };
    HANDLE hEvent;  // set when the request ends (may be NULL)
};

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

// Sends a control code to the device (overlapped as the top of this file says). TRUE with the bytes
// the driver returned; FALSE with the status's error otherwise. A warning status
// (STATUS_BUFFER_OVERFLOW: the output holds part of the data) also fails, with ERROR_MORE_DATA, and
// still gives the bytes returned. A code whose access bits ask for reading or writing needs a
// handle opened for it (ERROR_ACCESS_DENIED). ERROR_INVALID_HANDLE for a handle that is not a
// device.
BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, const void* in_buffer,
                     DWORD in_buffer_size, void* out_buffer, DWORD out_buffer_size,
                     DWORD* bytes_returned, OVERLAPPED* overlapped);

// The request's result once it has ended: TRUE with the bytes transferred for a success status;
// FALSE with the status's error otherwise (ERROR_OPERATION_ABORTED for a cancelled request;
// ERROR_MORE_DATA, with the bytes, for a warning). While it is under way: with wait, waits for
// its end (on the process's clock); without, FALSE with ERROR_IO_INCOMPLETE. The handle must be a
// device handle (ERROR_INVALID_HANDLE); the OVERLAPPED says which request.
BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytes_transferred,
                         BOOL wait);

// Cancels the requests under way on the handle: they end with ERROR_OPERATION_ABORTED. Unlike
// the platform, whose CancelIo takes only the calling thread's requests, this cancels every
// request of the process on that handle: overlapped requests run on the handle's own threads,
// not the caller's. TRUE also when nothing was under way.
BOOL CancelIo(HANDLE device);

inline bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped) {
    return std::atomic_ref<ULONG_PTR>(const_cast<OVERLAPPED*>(overlapped)->Internal).load() !=
           static_cast<ULONG_PTR>(STATUS_PENDING);
}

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
