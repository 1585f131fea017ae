// Opening devices: a file object per open, the create request on open, the cleanup request
// when its last handle goes and the close request when its last reference goes.
#pragma once

#include <string_view>

#include "platform/nt/device_object.h"

namespace nt {

// Opens the named device for the calling thread (passive level): the create request goes to
// the top of the device's stack. The file starts with one handle and one reference.
NTSTATUS OpenFileObject(Kernel& kernel, std::u16string_view name, ACCESS_MASK access, ULONG share,
                        FILE_OBJECT** file);
// The file's handle is closed: when it was the last one, the cleanup request goes to the
// device; then the handle's reference is dropped.
void CloseFileHandle(FILE_OBJECT* file);
// Drops one reference; the last one sends the close request (from a worker when the caller
// runs above passive level) and frees the file.
void DereferenceFile(FILE_OBJECT* file);

// Opens the named device and returns its file object (one reference, no handle: the cleanup
// request has gone already) and the top of its stack.
NTSTATUS IoGetDeviceObjectPointer(const UNICODE_STRING* name, ACCESS_MASK access,
                                  FILE_OBJECT** file, DEVICE_OBJECT** device);

}  // namespace nt
