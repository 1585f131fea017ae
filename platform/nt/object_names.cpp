// Names of devices and symbolic links.
#include "platform/nt/object_names.h"

#include "platform/nt/device_object.h"
#include "platform/nt/fault_injection.h"
#include "platform/nt/kernel.h"

namespace nt {

namespace {

// Names are accepted only as direct children of these directories.
constexpr std::u16string_view kDirectories[] = {u"\\DEVICE\\", u"\\DOSDEVICES\\", u"\\DRIVER\\"};
// The longest chain of links ReferenceDevice follows before giving up.
constexpr int kMaxLinkDepth = 8;

// Unlike FoldRegistryName, trailing backslashes are kept here.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return folded;
}

}  // namespace

NTSTATUS ObjectNamespace::Key(std::u16string_view name, std::u16string* key) {
    if (name.empty() || name.front() != u'\\') return STATUS_OBJECT_NAME_INVALID;
    std::u16string folded = Fold(name);
    if (folded.starts_with(u"\\??\\")) folded.replace(0, 4, u"\\DOSDEVICES\\");
    for (std::u16string_view directory : kDirectories) {
        if (!folded.starts_with(directory)) continue;
        const std::u16string_view leaf = std::u16string_view(folded).substr(directory.size());
        if (leaf.empty()) return STATUS_OBJECT_NAME_INVALID;
        // Nested names such as "\Device\A\B" are refused; a bare directory like "\Device\" is
        // invalid.
        if (leaf.find(u'\\') != std::u16string_view::npos) return STATUS_OBJECT_PATH_NOT_FOUND;
        *key = std::move(folded);
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_PATH_NOT_FOUND;
}

NTSTATUS ObjectNamespace::InsertDevice(std::u16string_view name, DEVICE_OBJECT* device) {
    std::u16string key;
    if (const NTSTATUS status = Key(name, &key); !NT_SUCCESS(status)) return status;
    std::lock_guard held(mutex_);
    // Devices and links share one map, so a device and a link cannot have the same name. The name
    // is kept as given, for List.
    const auto [it, inserted] = entries_.try_emplace(key, Entry{std::u16string(name), device, {}});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

void ObjectNamespace::RemoveDevice(std::u16string_view name, DEVICE_OBJECT* device) {
    std::u16string key;
    if (!NT_SUCCESS(Key(name, &key))) return;
    std::lock_guard held(mutex_);
    const auto it = entries_.find(key);
    // An entry is removed only if it holds this very device. A link, or another device under the
    // name, stays.
    if (it != entries_.end() && it->second.device == device) entries_.erase(it);
}

NTSTATUS ObjectNamespace::CreateLink(std::u16string_view link, std::u16string_view target) {
    std::u16string key;
    if (const NTSTATUS status = Key(link, &key); !NT_SUCCESS(status)) return status;
    std::lock_guard held(mutex_);
    const auto [it, inserted] =
        entries_.try_emplace(key, Entry{std::u16string(link), nullptr, std::u16string(target)});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS ObjectNamespace::DeleteLink(std::u16string_view link) {
    std::u16string key;
    if (const NTSTATUS status = Key(link, &key); !NT_SUCCESS(status)) return status;
    std::lock_guard held(mutex_);
    const auto it = entries_.find(key);
    // Device entries are refused, so this removes links only.
    if (it == entries_.end() || it->second.device != nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    entries_.erase(it);
    return STATUS_SUCCESS;
}

DEVICE_OBJECT* ObjectNamespace::ReferenceDevice(std::u16string_view name, NTSTATUS* status) {
    std::u16string current(name);
    std::lock_guard held(mutex_);
    // The mutex is held for the whole walk, so no entry along the chain changes underneath it.
    // Each step runs the target through Key again, so a target outside the three directories gives
    // that failure status.
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        std::u16string key;
        *status = Key(current, &key);
        if (!NT_SUCCESS(*status)) return nullptr;
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            *status = STATUS_OBJECT_NAME_NOT_FOUND;
            return nullptr;
        }
        if (DEVICE_OBJECT* device = it->second.device) {
            // The caller gets a counted reference to the device.
            InterlockedIncrement(&device->ReferenceCount);
            *status = STATUS_SUCCESS;
            return device;
        }
        // Example: "\DosDevices\A" linking to "\Device\X" finds the device on the second pass. A
        // chain still unresolved after kMaxLinkDepth entries gives STATUS_OBJECT_NAME_NOT_FOUND.
        current = it->second.target;
    }
    *status = STATUS_OBJECT_NAME_NOT_FOUND;
    return nullptr;
}

std::vector<std::u16string> ObjectNamespace::List(std::u16string_view directory) const {
    std::u16string prefix;
    // A dummy leaf makes the directory pass Key. "\Device" becomes "\DEVICE\X", and dropping the
    // 'X' leaves the prefix "\DEVICE\". A directory Key does not accept gives an empty list.
    if (!NT_SUCCESS(Key(std::u16string(directory) + u"\\x", &prefix))) return {};
    prefix.pop_back();
    std::vector<std::u16string> names;
    std::lock_guard held(mutex_);
    for (const auto& [key, entry] : entries_) {
        if (key.starts_with(prefix)) names.push_back(entry.name);
    }
    return names;
}

std::u16string ObjectNamespace::LinkTarget(std::u16string_view link) const {
    std::u16string key;
    if (!NT_SUCCESS(Key(link, &key))) return {};
    std::lock_guard held(mutex_);
    const auto it = entries_.find(key);
    // A missing name gives an empty string, and so does a device entry, whose target is empty.
    return it == entries_.end() ? std::u16string() : it->second.target;
}

NTSTATUS IoCreateSymbolicLink(const UNICODE_STRING* link, const UNICODE_STRING* target) {
    Kernel& kernel = CurrentKernel();
    // Injected failures are checked before the namespace is touched, so a failed call creates no
    // link.
    if (kernel.faults().ShouldFail(Fault::SymbolicLink)) return STATUS_INSUFFICIENT_RESOURCES;
    return kernel.names().CreateLink(View(*link), View(*target));
}

NTSTATUS IoDeleteSymbolicLink(const UNICODE_STRING* link) {
    return CurrentKernel().names().DeleteLink(View(*link));
}

}  // namespace nt
