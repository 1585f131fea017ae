// Loading drivers: each driver is an image the kernel is told about explicitly (its name, its
// entry and its message table); loading makes its driver object, calls its entry with the
// service key path, and unloading calls its unload routine and frees the object.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/nt/device_object.h"

namespace nt {

// Message texts by event code, "%1" the device and "%2".. the insertion strings.
using MessageTable = std::map<std::uint32_t, std::string>;

struct DriverImage {
    std::u16string name;  // the service name, e.g. u"QvxTch"; the object is "\Driver\<name>"
    PDRIVER_INITIALIZE entry = nullptr;
    MessageTable messages;
};

// The kernel's record of a loaded driver (DRIVER_OBJECT::DriverSection).
struct DriverRecord {
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    DriverImage image;
    std::u16string object_name;
    std::u16string registry_path;
    UNICODE_STRING registry_path_string{};
    std::vector<std::pair<PVOID, PVOID>> object_extensions;  // client id, pool block
};

DriverRecord& RecordOf(DRIVER_OBJECT* driver);

class DriverLoader {
  public:
    explicit DriverLoader(Kernel& kernel) : kernel_(kernel) {}
    ~DriverLoader();
    DriverLoader(const DriverLoader&) = delete;
    DriverLoader& operator=(const DriverLoader&) = delete;

    // registry_path: the service key, "\REGISTRY\MACHINE\SYSTEM\CurrentControlSet\Services\<name>"
    // when empty. A failing entry leaves nothing loaded and returns its status.
    NTSTATUS Load(const DriverImage& image, std::u16string_view registry_path,
                  DRIVER_OBJECT** driver);
    // Calls the driver's unload routine (passive level) and frees its object; its devices
    // must be deleted by then.
    void Unload(DRIVER_OBJECT* driver);
    DRIVER_OBJECT* Find(std::u16string_view name);

  private:
    Kernel& kernel_;
    std::mutex mutex_;
    std::list<std::unique_ptr<DriverRecord>> drivers_;
};

}  // namespace nt
