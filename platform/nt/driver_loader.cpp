// Driver objects and the driver entry and unload calls.
#include "platform/nt/driver_loader.h"

#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// The entry every driver starts with for a request it does not handle.
NTSTATUS InvalidDeviceRequest(DEVICE_OBJECT* /*device*/, IRP* irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Folds only ASCII a to z to upper case, so "beep" matches "Beep", but any other characters must
// match exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

// Valid only for driver objects made by Load, whose DriverSection points at their record.
DriverRecord& RecordOf(DRIVER_OBJECT* driver) {
    return *static_cast<DriverRecord*>(driver->DriverSection);
}

// Frees the extension blocks of drivers still loaded when the loader goes away. Their unload
// routines are not called here.
DriverLoader::~DriverLoader() {
    for (auto& record : drivers_) {
        for (auto& [client, block] : record->object_extensions)
            kernel_.pool().Free(block);
    }
}

NTSTATUS DriverLoader::Load(const DriverImage& image, std::u16string_view registry_path,
                            DRIVER_OBJECT** driver) {
    // The record owns the object, its extension and the strings. The UNICODE_STRINGs point into
    // the record's own u16string members, and the unique_ptr keeps the record at one address while
    // it sits in the list.
    auto record = std::make_unique<DriverRecord>();
    record->image = image;
    record->object_name = u"\\Driver\\" + image.name;
    record->registry_path =
        registry_path.empty()
            ? u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + image.name
            : std::u16string(registry_path);
    DRIVER_OBJECT& object = record->object;
    object.Type = IO_TYPE_DRIVER;
    object.Size = sizeof(DRIVER_OBJECT);
    object.DriverSection = record.get();
    object.DriverExtension = &record->extension;
    object.kernel = &kernel_;
    record->extension.DriverObject = &object;
    object.DriverName.Buffer = record->object_name.data();
    // Lengths count bytes, two per UTF-16 unit, with no terminator. For example, "\Driver\Beep" is
    // 12 units, so its length is 24.
    object.DriverName.Length = static_cast<USHORT>(record->object_name.size() * 2);
    object.DriverName.MaximumLength = object.DriverName.Length;
    record->registry_path_string.Buffer = record->registry_path.data();
    record->registry_path_string.Length = static_cast<USHORT>(record->registry_path.size() * 2);
    record->registry_path_string.MaximumLength = record->registry_path_string.Length;
    object.DriverInit = image.entry;
    // Every major function starts out as InvalidDeviceRequest, and the entry replaces the ones the
    // driver handles.
    for (auto& dispatch : object.MajorFunction)
        dispatch = InvalidDeviceRequest;

    // The entry runs before the record joins the list, so Find cannot return this driver while its
    // entry is still running.
    const NTSTATUS status = image.entry(&object, &record->registry_path_string);
    // On failure, the blocks the entry allocated are freed and the record is destroyed with the
    // unique_ptr. *driver is not written.
    if (!NT_SUCCESS(status)) {
        for (auto& [client, block] : record->object_extensions)
            kernel_.pool().Free(block);
        return status;
    }
    *driver = &object;
    std::lock_guard held(mutex_);
    drivers_.push_back(std::move(record));
    return status;
}

void DriverLoader::Unload(DRIVER_OBJECT* driver) {
    // The unload routine needs passive level, so the level is checked before the routine is
    // called.
    RequirePassive(ViolationKind::PageableAbovePassive, "driver unload");
    if (driver->DriverUnload != nullptr) driver->DriverUnload(driver);
    std::lock_guard held(mutex_);
    DriverRecord& record = RecordOf(driver);
    for (auto& [client, block] : record.object_extensions)
        kernel_.pool().Free(block);
    // Removing the record destroys the driver object itself, so the pointer passed in must not be
    // used afterwards.
    drivers_.remove_if([&](const auto& r) { return r.get() == &record; });
}

DRIVER_OBJECT* DriverLoader::Find(std::u16string_view name) {
    std::lock_guard held(mutex_);
    for (auto& record : drivers_) {
        if (EqualNoCase(record->image.name, name)) return &record->object;
    }
    return nullptr;
}

}  // namespace nt
