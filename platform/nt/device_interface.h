// Device interfaces: a driver registers an interface class (a GUID) on a physical device object
// and enables or disables it; user mode lists the enabled ones and is told of arrivals and
// removals. An enabled interface's name is a symbolic link to the physical device object.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/device_object.h"

namespace nt {

// link: receives the interface's symbolic link name; its buffer is pool memory that the caller
// gives back with RtlFreeUnicodeString.
NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* pdo, const GUID* interface_class,
                                   const UNICODE_STRING* reference, UNICODE_STRING* link);
NTSTATUS IoSetDeviceInterfaceState(const UNICODE_STRING* link, BOOLEAN enable);
void RtlFreeUnicodeString(UNICODE_STRING* string);

class DeviceInterfaces {
  public:
    // arrived: true when the interface was enabled, false when it was disabled.
    using Listener =
        std::function<void(const GUID& interface_class, const std::u16string& link, bool arrived)>;

    explicit DeviceInterfaces(Kernel& kernel) : kernel_(kernel) {}

    NTSTATUS Register(DEVICE_OBJECT* pdo, const GUID& interface_class,
                      std::u16string_view reference, std::u16string* link);
    NTSTATUS SetState(std::u16string_view link, bool enable);
    // The symbolic link names of the enabled interfaces of a class.
    std::vector<std::u16string> Enabled(const GUID& interface_class) const;
    // Every enabled interface, in registration order (for listings).
    struct EnabledInterface {
        GUID interface_class;
        std::u16string link;
    };
    std::vector<EnabledInterface> AllEnabled() const;

    int Subscribe(Listener listener);
    void Unsubscribe(int id);

  private:
    struct Interface {
        GUID interface_class;
        std::u16string link;
        std::u16string target;  // the physical device object's name
        bool enabled = false;
    };
    Kernel& kernel_;
    mutable std::mutex mutex_;
    std::list<Interface> interfaces_;
    std::map<int, Listener> listeners_;
    int next_listener_ = 1;
};

}  // namespace nt
