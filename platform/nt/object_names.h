// The object namespace: device names under "\Device" and "\DosDevices" (also written "\??"),
// and symbolic links from one name to another. Names compare without regard to letter case.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nt/types.h"

namespace nt {

struct DEVICE_OBJECT;

class ObjectNamespace {
  public:
    // STATUS_OBJECT_NAME_COLLISION when the name is taken (by a device or a link),
    // STATUS_OBJECT_NAME_INVALID / STATUS_OBJECT_PATH_NOT_FOUND for a malformed name or one
    // outside the known directories.
    NTSTATUS InsertDevice(std::u16string_view name, DEVICE_OBJECT* device);
    void RemoveDevice(std::u16string_view name, DEVICE_OBJECT* device);
    NTSTATUS CreateLink(std::u16string_view link, std::u16string_view target);
    NTSTATUS DeleteLink(std::u16string_view link);

    // The device that the name leads to (through links), with a pointer reference taken for the
    // caller; nullptr with STATUS_OBJECT_NAME_NOT_FOUND (or the name's error) otherwise.
    DEVICE_OBJECT* ReferenceDevice(std::u16string_view name, NTSTATUS* status);
    // The names in one directory ("\Device", "\DosDevices"), as created.
    std::vector<std::u16string> List(std::u16string_view directory) const;
    // The target of a symbolic link ("" when the name is not a link).
    std::u16string LinkTarget(std::u16string_view link) const;

  private:
    struct Entry {
        std::u16string name;
        DEVICE_OBJECT* device = nullptr;
        std::u16string target;  // for a link
    };
    // The folded key of a name, or an error status.
    static NTSTATUS Key(std::u16string_view name, std::u16string* key);

    mutable std::mutex mutex_;
    std::map<std::u16string, Entry> entries_;
};

NTSTATUS IoCreateSymbolicLink(const UNICODE_STRING* link, const UNICODE_STRING* target);
NTSTATUS IoDeleteSymbolicLink(const UNICODE_STRING* link);

}  // namespace nt
