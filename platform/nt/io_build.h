// Requests that the I/O manager builds for a driver: a device control sent synchronously, whose
// end sets the caller's event and status block and frees the packet.
#pragma once

#include "platform/nt/irp.h"

namespace nt {

// The request for the device's stack, with the next stack location set up. Buffered codes get
// one system buffer of the larger length holding the input, whose output is copied back to
// output_buffer at the end; other methods pass the buffers as given (Type3InputBuffer and
// UserBuffer). nullptr when memory runs out. Passive level only.
IRP* IoBuildDeviceIoControlRequest(ULONG io_control_code, DEVICE_OBJECT* device, PVOID input_buffer,
                                   ULONG input_length, PVOID output_buffer, ULONG output_length,
                                   BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* status_block);

// For the kernel's own requests: gives the threaded request a system buffer for a buffered
// transfer (input copied in; output copied back to output_buffer when it finishes).
bool AttachSystemBuffer(IRP* irp, const void* input, ULONG input_length, void* output_buffer,
                        ULONG output_length);

}  // namespace nt
