// WMI registration, the WMI library's dispatch and block queries from outside the kernel.
#include "platform/nt/wmi.h"

#include <algorithm>
#include <cstring>

#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"

namespace nt {

NTSTATUS IoWMIRegistrationControl(DEVICE_OBJECT* device, ULONG action) {
    WmiRegistry& wmi = device->DriverObject->kernel->wmi();
    // Any other action leaves the registry unchanged and returns STATUS_INVALID_PARAMETER.
    if (action == WMIREG_ACTION_REGISTER) {
        wmi.Register(device);
    } else if (action == WMIREG_ACTION_DEREGISTER) {
        wmi.Deregister(device);
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

namespace {

NTSTATUS AnswerRegInfo(WMILIB_CONTEXT* context, DEVICE_OBJECT* device, IRP* irp) {
    // The buffer is the WmiRegInfo that ProvidersOf passes through SendWmi, not raw bytes.
    auto* info = static_cast<WmiRegInfo*>(IoGetCurrentIrpStackLocation(irp)->Parameters.WMI.Buffer);
    ULONG flags = 0;
    UNICODE_STRING instance{};
    UNICODE_STRING* registry_path = nullptr;
    UNICODE_STRING mof{};
    DEVICE_OBJECT* pdo = nullptr;
    NTSTATUS status =
        context->QueryWmiRegInfo(device, &flags, &instance, &registry_path, &mof, &pdo);
    if (NT_SUCCESS(status)) {
        // The GUIDs come from the context's list, not from the callback, and are appended to what
        // the info already holds.
        for (ULONG i = 0; i < context->GuidCount; ++i)
            info->guids.push_back(*context->GuidList[i].Guid);
        info->instance_name = (flags & WMIREG_FLAG_INSTANCE_PDO) && pdo != nullptr
                                  ? std::u16string(DeviceName(pdo))
                                  : std::u16string(View(instance));
        if (registry_path != nullptr) info->registry_path = std::u16string(View(*registry_path));
    }
    // The request is completed with the callback's status, whether it succeeded or not.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS CompleteWith(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

NTSTATUS WmiSystemControl(WMILIB_CONTEXT* context, DEVICE_OBJECT* device, IRP* irp,
                          SYSCTL_IRP_DISPOSITION* disposition) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    // The provider id is the device object's address, as SendWmi sets it; a request addressed to
    // another device in the stack goes back to the caller to pass down, its status untouched.
    if (stack->Parameters.WMI.ProviderId != reinterpret_cast<ULONG_PTR>(device)) {
        *disposition = IrpForward;
        return irp->IoStatus.Status;
    }
    *disposition = IrpProcessed;
    // Registration info carries no GUID, so it is answered before the GUID lookup.
    if (stack->MinorFunction == IRP_MN_REGINFO) return AnswerRegInfo(context, device, irp);
    const auto* guid = static_cast<const GUID*>(stack->Parameters.WMI.DataPath);
    ULONG index = 0;
    // The index found is the position in GuidList that the driver's callbacks receive as
    // guid_index.
    while (index < context->GuidCount && *context->GuidList[index].Guid != *guid)
        ++index;
    if (index == context->GuidCount) return CompleteWith(irp, STATUS_WMI_GUID_NOT_FOUND);
    auto* buffer = static_cast<UCHAR*>(stack->Parameters.WMI.Buffer);
    const ULONG size = stack->Parameters.WMI.BufferSize;
    switch (stack->MinorFunction) {
        case IRP_MN_QUERY_ALL_DATA:
        case IRP_MN_QUERY_SINGLE_INSTANCE: {
            ULONG length = 0;
            // Both queries ask the callback for instance 0 only, with a count of 1; the callback
            // reports the bytes used through WmiCompleteRequest.
            return context->QueryWmiDataBlock(device, irp, index, 0, 1, &length, size, buffer);
        }
        case IRP_MN_CHANGE_SINGLE_INSTANCE:
            if (context->SetWmiDataBlock == nullptr) return CompleteWith(irp, STATUS_WMI_READ_ONLY);
            return context->SetWmiDataBlock(device, irp, index, 0, size, buffer);
        case IRP_MN_CHANGE_SINGLE_ITEM:
            if (context->SetWmiDataItem == nullptr) return CompleteWith(irp, STATUS_WMI_READ_ONLY);
            // The whole buffer is passed as item id 0.
            return context->SetWmiDataItem(device, irp, index, 0, 0, size, buffer);
        default:
            *disposition = IrpNotWmi;
            // Any other minor function is left uncompleted for the caller, marked as not WMI.
            return irp->IoStatus.Status;
    }
}

NTSTATUS WmiCompleteRequest(DEVICE_OBJECT* /*device*/, IRP* irp, NTSTATUS status, ULONG buffer_used,
                            CCHAR priority_boost) {
    irp->IoStatus.Status = status;
    // Information carries the bytes used, or with STATUS_BUFFER_TOO_SMALL the bytes needed, and
    // reaches the sender through SendAndWait.
    irp->IoStatus.Information = buffer_used;
    IoCompleteRequest(irp, priority_boost);
    return status;
}

void WmiRegistry::Register(DEVICE_OBJECT* device) {
    std::lock_guard held(mutex_);
    // A new provider has no registration info until ProvidersOf first asks for it; registering a
    // device twice adds two entries.
    providers_.push_back(Provider{device, false, {}});
}

void WmiRegistry::Deregister(DEVICE_OBJECT* device) {
    std::lock_guard held(mutex_);
    // Removes every entry for the device.
    providers_.remove_if([&](const Provider& p) { return p.device == device; });
}

std::size_t WmiRegistry::registered_count() {
    std::lock_guard held(mutex_);
    return providers_.size();
}

NTSTATUS WmiRegistry::SendWmi(DEVICE_OBJECT* device, UCHAR minor, const GUID* guid, void* buffer,
                              ULONG size, ULONG_PTR* information) {
    // The request goes to the top of the device's stack, so any driver attached above sees it
    // first; the reference taken here is dropped on every path below.
    DEVICE_OBJECT* top = IoGetAttachedDeviceReference(device);
    IRP* irp = AllocateThreadedIrp(kernel_, top->StackSize);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // If no driver in the stack handles the request, this status is what comes back.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The next stack location is the first one the top driver reads as its current location.
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_SYSTEM_CONTROL;
    next->MinorFunction = minor;
    next->Parameters.WMI.ProviderId = reinterpret_cast<ULONG_PTR>(device);
    next->Parameters.WMI.DataPath = const_cast<GUID*>(guid);
    next->Parameters.WMI.BufferSize = size;
    next->Parameters.WMI.Buffer = buffer;
    const NTSTATUS status = SendAndWait(top, irp, information);
    ObDereferenceObject(top);
    return status;
}

// The providers listing the GUID; asks each for its registration info the first time, as the
// platform's WMI service does once a provider has registered.
std::vector<WmiRegistry::Provider*> WmiRegistry::ProvidersOf(const GUID& guid) {
    // Pointers are gathered under the lock, which is released before any request is sent, so the
    // mutex is not held while drivers answer; elements of a std::list keep their addresses when
    // others are added.
    std::vector<Provider*> all;
    {
        std::lock_guard held(mutex_);
        for (Provider& p : providers_)
            all.push_back(&p);
    }
    std::vector<Provider*> matching;
    for (Provider* p : all) {
        // A failed registration request leaves have_info false, so the provider is asked again on
        // the next lookup.
        if (!p->have_info) {
            p->have_info = NT_SUCCESS(
                SendWmi(p->device, IRP_MN_REGINFO, nullptr, &p->info, sizeof(p->info), nullptr));
        }
        for (const GUID& g : p->info.guids) {
            // A provider whose info lists the GUID twice appears twice in the result.
            if (g == guid) matching.push_back(p);
        }
    }
    return matching;
}

std::vector<WmiBlockResult> WmiRegistry::QueryDataBlock(const GUID& guid, ULONG buffer_size) {
    std::vector<WmiBlockResult> results;
    for (Provider* p : ProvidersOf(guid)) {
        WmiBlockResult result;
        result.instance_name = p->info.instance_name;
        // Each provider gets its own fresh buffer of buffer_size bytes.
        std::vector<std::uint8_t> buffer(buffer_size);
        ULONG_PTR used = 0;
        result.status = SendWmi(p->device, IRP_MN_QUERY_SINGLE_INSTANCE, &guid, buffer.data(),
                                buffer_size, &used);
        if (result.status == STATUS_BUFFER_TOO_SMALL) {
            result.size_needed = static_cast<ULONG>(used);
        } else if (NT_SUCCESS(result.status)) {
            // Kept to at most the buffer's size: a reported 10 bytes with a 4096-byte buffer keeps
            // 10, while a report above 4096 keeps 4096.
            buffer.resize(std::min<std::size_t>(used, buffer.size()));
            result.data = std::move(buffer);
        }
        results.push_back(std::move(result));
    }
    return results;
}

std::vector<GUID> WmiRegistry::Guids() {
    std::vector<GUID> guids;
    // Asking for a GUID no provider lists fetches every provider's registration info.
    ProvidersOf(GUID{});
    std::lock_guard held(mutex_);
    for (const Provider& p : providers_) {
        guids.insert(guids.end(), p.info.guids.begin(), p.info.guids.end());
    }
    // Sorting first lets std::unique drop every duplicate, since equal GUIDs end up adjacent.
    std::sort(guids.begin(), guids.end());
    guids.erase(std::unique(guids.begin(), guids.end()), guids.end());
    return guids;
}

NTSTATUS WmiRegistry::SetDataBlock(const GUID& guid, std::vector<std::uint8_t> data) {
    const auto providers = ProvidersOf(guid);
    // Only the first matching provider, in registration order, receives the new block.
    if (providers.empty()) return STATUS_WMI_GUID_NOT_FOUND;
    return SendWmi(providers.front()->device, IRP_MN_CHANGE_SINGLE_INSTANCE, &guid, data.data(),
                   static_cast<ULONG>(data.size()), nullptr);
}

}  // namespace nt
