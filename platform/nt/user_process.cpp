// User-mode file and device I/O.
#include "platform/nt/user_process.h"

#include <algorithm>

#include "platform/nt/cancel.h"
#include "platform/nt/device_object.h"
#include "platform/nt/file_object.h"
#include "platform/nt/io_build.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

std::u16string KernelNameOfUserPath(std::u16string_view path) {
    if (path.starts_with(u"\\\\.\\")) return u"\\DosDevices\\" + std::u16string(path.substr(4));
    // A device interface's name as user mode lists it.
    if (path.starts_with(u"\\\\?\\")) return u"\\??\\" + std::u16string(path.substr(4));
    return std::u16string(path);
}

UserProcess::UserProcess(Kernel& kernel, std::string name, std::string user_sid)
    : kernel_(kernel), name_(std::move(name)), user_sid_(std::move(user_sid)) {}

UserProcess::~UserProcess() {
    std::vector<std::uintptr_t> open;
    // Handle values are collected first so that closing does not change the table while it is
    // walked.
    handles_.for_each([&](std::uintptr_t value, const auto&) { open.push_back(value); });
    for (std::uintptr_t value : open)
        CloseHandle(qvx::ToHandle(value));
    // Requests finished after their thread left get their last stage here.
    for (auto& [id, thread] : threads_) {
        // Binds each of the process's threads in turn, so each one's finished requests get their
        // last stage in that thread's context.
        ThreadBinding bound(thread.get());
        DeliverFinishedIrps(thread.get());
    }
}

KTHREAD* UserProcess::CurrentThread() {
    std::lock_guard held(mutex_);
    // Each OS thread gets one record, made on its first call and owned by the process. The name
    // uses the count after insertion, so the first thread is "<name>.1".
    auto& thread = threads_[std::this_thread::get_id()];
    if (!thread) {
        thread = std::make_unique<KTHREAD>();
        thread->kernel = &kernel_;
        thread->name = name_ + "." + std::to_string(threads_.size());
        thread->user_sid = user_sid_;
        thread->process = this;
    }
    return thread.get();
}

NTSTATUS UserProcess::CreateFile(std::u16string_view path, ACCESS_MASK access, ULONG share,
                                 HANDLE* handle) {
    // The open runs as this process's thread, and so as its user.
    ThreadBinding bound(CurrentThread());
    FILE_OBJECT* file = nullptr;
    const NTSTATUS status =
        OpenFileObject(kernel_, KernelNameOfUserPath(path), access, share, &file);
    if (!NT_SUCCESS(status)) return status;
    *handle = qvx::ToHandle(handles_.insert(std::make_shared<OpenFile>(OpenFile{file})));
    return status;
}

NTSTATUS UserProcess::CloseHandle(HANDLE handle) {
    ThreadBinding bound(CurrentThread());
    // Removing the handle first makes it invalid to other threads at once, so the file is closed
    // only once.
    const auto open = handles_.remove(qvx::HandleValue(handle));
    if (!open) return STATUS_INVALID_HANDLE;
    CloseFileHandle(open->file);
    return STATUS_SUCCESS;
}

NTSTATUS UserProcess::CancelIo(HANDLE handle) {
    // Takes a new ticket, so every request already issued on the handle is cancelled.
    return CancelIo(handle, CancelTicket(handle));
}

// Returns the current cancel count without advancing it, or 0 for an unknown handle. A request
// issued with this ticket is cancelled by any later CancelIo.
std::uint64_t UserProcess::RequestTicket(HANDLE handle) {
    const auto open = handles_.get(qvx::HandleValue(handle));
    if (!open) return 0;
    std::lock_guard held(in_flight_mutex_);
    return open->cancels;
}

std::uint64_t UserProcess::CancelTicket(HANDLE handle) {
    const auto open = handles_.get(qvx::HandleValue(handle));
    if (!open) return 0;
    std::lock_guard held(in_flight_mutex_);
    // Advances the count. If cancels is 3, this returns 4, which cancels requests holding tickets
    // up to 3.
    return ++open->cancels;
}

NTSTATUS UserProcess::CancelIo(HANDLE handle, std::uint64_t cancel) {
    ThreadBinding bound(CurrentThread());
    const auto open = handles_.get(qvx::HandleValue(handle));
    if (!open) return STATUS_INVALID_HANDLE;
    // The driver's cancel routine completes each request; its issuer, waiting in Transfer, then
    // takes it off the list (after this lock is let go) and frees it.
    std::lock_guard held(in_flight_mutex_);
    // Takes the maximum so an older ticket never lowers the count. Requests that reach Transfer
    // later with a smaller ticket are refused there.
    open->cancels = std::max(open->cancels, cancel);
    for (const InFlight& request : in_flight_) {
        // IoCancelIrp is called under the in-flight lock, so the issuer cannot take the request
        // off the list and free it meanwhile.
        if (request.file == open->file && request.ticket < cancel) IoCancelIrp(request.irp);
    }
    return STATUS_SUCCESS;
}

void UserProcess::Exit() {
    ThreadBinding bound(CurrentThread());
    std::lock_guard held(in_flight_mutex_);
    // Once exiting_ is set, Transfer refuses new requests. Then every request in flight is
    // cancelled, whatever its file or ticket.
    exiting_ = true;
    for (const InFlight& request : in_flight_)
        IoCancelIrp(request.irp);
}

IoResult UserProcess::DeviceIoControl(HANDLE handle, ULONG code,
                                      std::span<const std::uint8_t> input,
                                      std::span<std::uint8_t> output) {
    return Transfer(handle, IRP_MJ_DEVICE_CONTROL, code, input.data(),
                    static_cast<ULONG>(input.size()), output.data(),
                    static_cast<ULONG>(output.size()), std::nullopt);
}

IoResult UserProcess::ReadFile(HANDLE handle, std::span<std::uint8_t> buffer) {
    return Transfer(handle, IRP_MJ_READ, 0, nullptr, 0, buffer.data(),
                    static_cast<ULONG>(buffer.size()), std::nullopt);
}

IoResult UserProcess::WriteFile(HANDLE handle, std::span<const std::uint8_t> data) {
    return Transfer(handle, IRP_MJ_WRITE, 0, data.data(), static_cast<ULONG>(data.size()), nullptr,
                    0, std::nullopt);
}

IoResult UserProcess::DeviceIoControl(HANDLE handle, ULONG code,
                                      std::span<const std::uint8_t> input,
                                      std::span<std::uint8_t> output, std::uint64_t ticket) {
    return Transfer(handle, IRP_MJ_DEVICE_CONTROL, code, input.data(),
                    static_cast<ULONG>(input.size()), output.data(),
                    static_cast<ULONG>(output.size()), ticket);
}

IoResult UserProcess::ReadFile(HANDLE handle, std::span<std::uint8_t> buffer,
                               std::uint64_t ticket) {
    return Transfer(handle, IRP_MJ_READ, 0, nullptr, 0, buffer.data(),
                    static_cast<ULONG>(buffer.size()), ticket);
}

IoResult UserProcess::WriteFile(HANDLE handle, std::span<const std::uint8_t> data,
                                std::uint64_t ticket) {
    return Transfer(handle, IRP_MJ_WRITE, 0, data.data(), static_cast<ULONG>(data.size()), nullptr,
                    0, ticket);
}

IoResult UserProcess::Transfer(HANDLE handle, UCHAR major, ULONG code, const void* input,
                               ULONG input_length, void* output, ULONG output_length,
                               std::optional<std::uint64_t> ticket) {
    ThreadBinding bound(CurrentThread());
    // The shared copy keeps the open-file entry, and its cancel count, alive even if the handle is
    // closed meanwhile.
    const auto open = handles_.get(qvx::HandleValue(handle));
    if (!open) return {STATUS_INVALID_HANDLE, 0};
    FILE_OBJECT* file = open->file;
    // The request holds the file while it is under way, even if another thread closes the
    // handle meanwhile.
    ObReferenceObject(file);
    DEVICE_OBJECT* target = IoGetRelatedDeviceObject(file);
    // Sized by the target's stack depth, so each driver in the stack gets a stack location.
    IRP* irp = AllocateThreadedIrp(kernel_, target->StackSize);
    // On failure, both the allocation and the file reference are undone.
    if (irp == nullptr || !AttachSystemBuffer(irp, input, input_length, output, output_length)) {
        if (irp != nullptr) kernel_.pool().Free(irp);
        ObDereferenceObject(file);
        return {STATUS_INSUFFICIENT_RESOURCES, 0};
    }
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.OriginalFileObject = file;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = file;
    if (major == IRP_MJ_DEVICE_CONTROL) {
        next->Parameters.DeviceIoControl.IoControlCode = code;
        next->Parameters.DeviceIoControl.InputBufferLength = input_length;
        next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    } else {
        // Reads take the output length and writes the input length, both through Read.Length.
        next->Parameters.Read.Length = major == IRP_MJ_READ ? output_length : input_length;
    }
    irp->keep_after = TRUE;
    bool cancelled = false;
    {
        // A cancellation sent after the request and numbered before it got here ends it here.
        std::lock_guard held(in_flight_mutex_);
        // Without an explicit ticket, the request takes the current count, so only later
        // cancellations affect it. With cancels at 4, a request given ticket 3 is cancelled here
        // at once.
        const std::uint64_t mine = ticket.value_or(open->cancels);
        cancelled = exiting_ || open->cancels > mine;
        if (!cancelled) in_flight_.push_back({irp, file, mine});
    }
    IoResult result;
    if (cancelled) {
        // A system buffer attached to a request that is never sent is freed here, since the flag
        // marks it as owned by the request.
        if (irp->Flags & IRP_DEALLOCATE_BUFFER)
            kernel_.pool().Free(irp->AssociatedIrp.SystemBuffer);
        result.status = STATUS_CANCELLED;
    } else {
        // Once SendAndWait returns, the request is taken off the list, so a later CancelIo cannot
        // reach it after it is freed.
        result.status = SendAndWait(target, irp, &result.information);
        std::lock_guard held(in_flight_mutex_);
        std::erase_if(in_flight_, [irp](const InFlight& request) { return request.irp == irp; });
    }
    // The request is freed on both paths, and the file reference is dropped last.
    kernel_.pool().Free(irp);
    ObDereferenceObject(file);
    return result;
}

}  // namespace nt
