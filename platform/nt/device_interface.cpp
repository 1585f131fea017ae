// Device interface registration and state.
#include "platform/nt/device_interface.h"

#include <cstring>

#include "platform/base/strings.h"
#include "platform/nt/fault_injection.h"
#include "platform/nt/kernel.h"
#include "platform/nt/object_names.h"
#include "platform/nt/pnp.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// Names are compared without regard to case after both are converted to UTF-8, so a link written
// in another case still names the same interface.
bool SameName(std::u16string_view a, std::u16string_view b) {
    return qvx::EqualsNoCase(qvx::Utf16ToUtf8(a), qvx::Utf16ToUtf8(b));
}

// "\??\ROOT#QVXTCH#0000#{guid}[\reference]"
std::u16string LinkName(const std::u16string& instance_id, const GUID& interface_class,
                        std::u16string_view reference) {
    std::u16string link = u"\\??\\";
    for (char16_t c : instance_id)
        link += c == u'\\' ? u'#' : c;
    link += u"#" + qvx::Utf8ToUtf16(qvx::FormatGuid(interface_class));
    if (!reference.empty()) link += u"\\" + std::u16string(reference);
    return link;
}

}  // namespace

NTSTATUS DeviceInterfaces::Register(DEVICE_OBJECT* pdo, const GUID& interface_class,
                                    std::u16string_view reference, std::u16string* link) {
    // An injected failure returns before the link is built, so the caller's string is left
    // untouched.
    if (kernel_.faults().ShouldFail(Fault::InterfaceRegistration)) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    DevNode* node = kernel_.pnp().NodeOf(pdo);
    if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    *link = LinkName(node->instance_id(), interface_class, reference);
    std::lock_guard held(mutex_);
    for (const Interface& i : interfaces_) {
        // A repeated registration still hands back the name. It keeps the first entry with its
        // target and enabled state, and adds nothing.
        if (SameName(i.link, *link)) return STATUS_SUCCESS;  // registered before: same name
    }
    interfaces_.push_back(
        Interface{interface_class, *link, std::u16string(DeviceName(pdo)), false});
    return STATUS_SUCCESS;
}

NTSTATUS DeviceInterfaces::SetState(std::u16string_view link, bool enable) {
    GUID interface_class{};
    std::u16string name;
    std::vector<Listener> to_tell;
    {
        std::lock_guard held(mutex_);
        Interface* found = nullptr;
        for (Interface& i : interfaces_) {
            if (SameName(i.link, link)) found = &i;
        }
        if (found == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
        // Setting the state the interface already has changes no link and tells no listener.
        if (found->enabled == enable) return STATUS_SUCCESS;
        // The link's name ends at the reference string; the link leads to the device.
        const std::u16string link_only = found->link.substr(0, found->link.find(u'\\', 4));
        if (enable) {
            kernel_.names().CreateLink(link_only, found->target);
        } else {
            kernel_.names().DeleteLink(link_only);
        }
        found->enabled = enable;
        interface_class = found->interface_class;
        name = found->link;
        // Listeners are copied under the lock and called after it is released, so a listener may
        // call back into this object, such as Subscribe or Enabled, without deadlocking on the
        // non-recursive mutex. They receive the full link, reference included.
        for (auto& [id, listener] : listeners_)
            to_tell.push_back(listener);
    }
    for (auto& listener : to_tell)
        listener(interface_class, name, enable);
    return STATUS_SUCCESS;
}

std::vector<std::u16string> DeviceInterfaces::Enabled(const GUID& interface_class) const {
    std::vector<std::u16string> links;
    std::lock_guard held(mutex_);
    for (const Interface& i : interfaces_) {
        // The names returned keep their reference string, unlike the symbolic link that SetState
        // creates.
        if (i.enabled && i.interface_class == interface_class) links.push_back(i.link);
    }
    return links;
}

std::vector<DeviceInterfaces::EnabledInterface> DeviceInterfaces::AllEnabled() const {
    std::vector<EnabledInterface> enabled;
    std::lock_guard held(mutex_);
    for (const Interface& i : interfaces_) {
        if (i.enabled) enabled.push_back({i.interface_class, i.link});
    }
    return enabled;
}

int DeviceInterfaces::Subscribe(Listener listener) {
    std::lock_guard held(mutex_);
    // Ids start at 1 and only grow, so they are not reused, and Unsubscribe of an unknown id does
    // nothing.
    const int id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void DeviceInterfaces::Unsubscribe(int id) {
    std::lock_guard held(mutex_);
    listeners_.erase(id);
}

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* pdo, const GUID* interface_class,
                                   const UNICODE_STRING* reference, UNICODE_STRING* link) {
    Kernel& kernel = CurrentKernel();
    std::u16string name;
    // A null reference string means the link has no reference part.
    const NTSTATUS status = kernel.interfaces().Register(
        pdo, *interface_class, reference != nullptr ? View(*reference) : u"", &name);
    if (!NT_SUCCESS(status)) return status;
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    // Two bytes beyond the characters are allocated and counted in MaximumLength. For a
    // 40-character link, Length is 80 and MaximumLength 82.
    auto* buffer = static_cast<WCHAR*>(kernel.pool().Allocate(PoolTag("Ustr"), bytes + 2u));
    if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, name.data(), bytes);
    link->Buffer = buffer;
    link->Length = bytes;
    link->MaximumLength = static_cast<USHORT>(bytes + 2);
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(const UNICODE_STRING* link, BOOLEAN enable) {
    return CurrentKernel().interfaces().SetState(View(*link), enable != FALSE);
}

void RtlFreeUnicodeString(UNICODE_STRING* string) {
    // Only a non-null buffer goes back to the current kernel's pool. The string is then zeroed, so
    // a second call frees nothing.
    if (string->Buffer != nullptr) CurrentKernel().pool().Free(string->Buffer);
    *string = UNICODE_STRING{};
}

}  // namespace nt
