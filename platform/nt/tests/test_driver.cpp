// The tests' driver.
#include "platform/nt/tests/test_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/nt/error_log.h"
#include "platform/nt/io_call.h"
#include "platform/nt/power.h"
#include "platform/nt/thread.h"
#include "platform/nt/wait.h"

namespace nt::testing {

namespace {

// Stores the final status and byte count in the request, hands the request back to the I/O manager
// and returns the same status, so a dispatch routine can end with `return Complete(...)`. The
// request must not be touched after this call.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Cancel routine for the single pending read. It is entered holding the cancel spin lock, so it
// clears pending_read under that lock and then releases it at the level saved in the request
// before completing. It clears the slot only when it still holds this request, so a newer read is
// left in place.
void CancelRead(DEVICE_OBJECT* device, IRP* irp) {
    TestExtension* ext = ExtensionOf(device);
    if (ext->pending_read == irp) ext->pending_read = nullptr;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    InterlockedIncrement(&ext->cancellations);
    Complete(irp, STATUS_CANCELLED);
}

// The timer's deferred call takes the pending read under the cancel spin lock; if its cancel
// routine is already gone, cancellation owns it.
void CompleteReadDpc(KDPC* /*dpc*/, PVOID context, PVOID, PVOID) {
    auto* ext = static_cast<TestExtension*>(context);
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    IRP* irp = ext->pending_read;
    // IoSetCancelRoutine returns the routine it replaced. nullptr means a cancellation has already
    // taken the routine and will complete the request, so the timer path gives it up.
    if (irp != nullptr && IoSetCancelRoutine(irp, nullptr) == nullptr) irp = nullptr;
    // Only the path that wins the request clears the slot, under the lock, so PendRead can accept
    // the next read.
    if (irp != nullptr) ext->pending_read = nullptr;
    IoReleaseCancelSpinLock(old);
    // If no read is pending, or cancellation owns it, the timer fires without effect.
    if (irp == nullptr) return;
    InterlockedIncrement(&ext->completions);
    *static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer) = 0x5A;
    // An Information of 1 makes the buffered copy-back return exactly the one byte written into
    // the system buffer above.
    Complete(irp, STATUS_SUCCESS, 1);
}

// Accepts at most one pending read per device; a second one completes at once with
// STATUS_DEVICE_BUSY. The check, the store and the cancel routine are all done under the cancel
// spin lock, so CompleteReadDpc, Cleanup and CancelRead always see pending_read and the cancel
// routine agree.
NTSTATUS PendRead(TestExtension* ext, IRP* irp) {
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    if (ext->pending_read != nullptr) {
        IoReleaseCancelSpinLock(old);
        return Complete(irp, STATUS_DEVICE_BUSY);
    }
    // Marked pending before it is published and the lock is released, because from then on another
    // path may complete it, and this routine must return STATUS_PENDING.
    IoMarkIrpPending(irp);
    ext->pending_read = irp;
    IoSetCancelRoutine(irp, CancelRead);
    IoReleaseCancelSpinLock(old);
    return STATUS_PENDING;
}

// Buffered controls share one system buffer for input and output, so anything written as output
// overwrites the input.
NTSTATUS DeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    TestExtension* ext = ExtensionOf(device);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    const auto& p = stack->Parameters.DeviceIoControl;
    auto* buffer = static_cast<char*>(irp->AssociatedIrp.SystemBuffer);
    switch (p.IoControlCode) {
        case kIoctlEcho:
            // The input bytes already sit in the shared buffer, so reporting min(in, out) echoes
            // them back; for example, 10 bytes in with 4 bytes of output space returns the first
            // 4.
            return Complete(irp, STATUS_SUCCESS,
                            std::min(p.InputBufferLength, p.OutputBufferLength));
        case kIoctlPendRead:
            return PendRead(ext, irp);
        case kIoctlArmCompletion: {
            ULONG ms = 0;
            std::memcpy(&ms, buffer, sizeof(ms));
            LARGE_INTEGER due{};
            // Converts milliseconds to a relative due time in negative 100 ns units; 250 ms
            // becomes -2,500,000. Arming again while the timer is set replaces the earlier due
            // time, and the timer's deferred call is CompleteReadDpc.
            due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
            KeSetTimer(&ext->completion_timer, due, &ext->completion_dpc);
            // The arming control itself completes at once; the pending read ends later.
            return Complete(irp, STATUS_SUCCESS);
        }
        case kIoctlWhoCalls: {
            // An empty SID marks the system account, which is reported as "SYSTEM".
            const std::string& sid = KeGetCurrentThread()->user_sid;
            const std::string text = sid.empty() ? "SYSTEM" : sid;
            // Room is needed for the terminating NUL. "SYSTEM" needs 7 bytes, so a 6-byte output
            // fails with STATUS_BUFFER_TOO_SMALL and no bytes.
            if (p.OutputBufferLength < text.size() + 1)
                return Complete(irp, STATUS_BUFFER_TOO_SMALL);
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            return Complete(irp, STATUS_SUCCESS, text.size() + 1);
        }
        case kIoctlFailPrivate:
            // Fills the whole output and reports all of it as written while completing with an
            // error status.
            std::memset(buffer, 0xEE, p.OutputBufferLength);
            return Complete(irp, STATUS_QVX_PRIVATE_5, p.OutputBufferLength);
        default:
            return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

// Each create takes a remove-lock reference and each close gives one back. This makes
// RemoveDevice's IoReleaseRemoveLockAndWait wait for every open file to close. A create that fails
// to get the lock completes with the lock's status and is not counted. open_handles feeds the
// query-remove veto in Pnp.
NTSTATUS CreateClose(DEVICE_OBJECT* device, IRP* irp) {
    TestExtension* ext = ExtensionOf(device);
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    if (major == IRP_MJ_CREATE) {
        const NTSTATUS status = IoAcquireRemoveLock(&ext->remove_lock, irp);
        if (!NT_SUCCESS(status)) return Complete(irp, status);
        InterlockedIncrement(&ext->open_handles);
    } else if (major == IRP_MJ_CLOSE) {
        InterlockedDecrement(&ext->open_handles);
        IoReleaseRemoveLock(&ext->remove_lock, irp);
    }
    return Complete(irp, STATUS_SUCCESS);
}

// Cleanup ends the pending read of the closing file, as a driver's cleanup does.
NTSTATUS Cleanup(DEVICE_OBJECT* device, IRP* irp) {
    // Completes the pending read only if it was sent on the closing file object and its cancel
    // routine can still be cleared. A nullptr from IoSetCancelRoutine means CancelRead is running
    // and owns completion. The read is counted as a cancellation, as CancelRead counts it.
    TestExtension* ext = ExtensionOf(device);
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    KIRQL old = 0;
    IoAcquireCancelSpinLock(&old);
    IRP* read = ext->pending_read;
    const bool mine = read != nullptr && IoGetCurrentIrpStackLocation(read)->FileObject == file &&
                      IoSetCancelRoutine(read, nullptr) != nullptr;
    if (mine) ext->pending_read = nullptr;
    IoReleaseCancelSpinLock(old);
    if (mine) {
        InterlockedIncrement(&ext->cancellations);
        // Completed only after the cancel spin lock is released.
        Complete(read, STATUS_CANCELLED);
    }
    return Complete(irp, STATUS_SUCCESS);
}

// Completion routine for ForwardAndWait. It wakes the waiter and returns
// STATUS_MORE_PROCESSING_REQUIRED, which halts completion so the request comes back to this driver
// to finish.
NTSTATUS SignalEvent(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request down and waits for the lower drivers.
NTSTATUS ForwardAndWait(TestExtension* ext, IRP* irp) {
    // The event can live on the stack because this function does not return until the completion
    // routine has signalled it or has already run.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    // Invoked on success, error and cancel alike, so the event is set in every outcome and the
    // wait cannot hang.
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    // Waits only on STATUS_PENDING; any other return means the completion routine already ran
    // synchronously.
    if (IoCallDriver(ext->lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    // The request is still unfinished here; the caller must complete it.
    return irp->IoStatus.Status;
}

// Hands the request to the lower driver, reusing this stack location and setting no completion
// routine. The lower driver's result is returned.
NTSTATUS PassDown(TestExtension* ext, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// Stops the timer and drops any queued deferred call so no new read completion is started, and
// deregisters WMI. It then passes the remove down and releases this request's lock reference while
// waiting for every other holder: open files and Pnp requests in progress. Only then does it
// detach and delete the device, which frees the extension.
NTSTATUS RemoveDevice(DEVICE_OBJECT* device, TestExtension* ext, IRP* irp) {
    KeCancelTimer(&ext->completion_timer);
    KeRemoveQueueDpc(&ext->completion_dpc);
    IoWMIRegistrationControl(device, WMIREG_ACTION_DEREGISTER);
    // A remove must carry success when it is passed down.
    irp->IoStatus.Status = STATUS_SUCCESS;
    // After this call the request belongs to the lower drivers; only their status remains.
    const NTSTATUS status = PassDown(ext, irp);
    IoReleaseRemoveLockAndWait(&ext->remove_lock, irp);
    IoDetachDevice(ext->lower);
    IoDeleteDevice(device);
    return status;
}

// Each PnP request holds a remove-lock reference while it is handled. The release at the end is
// skipped for a remove, where RemoveDevice releases and waits instead.
NTSTATUS Pnp(DEVICE_OBJECT* device, IRP* irp) {
    TestExtension* ext = ExtensionOf(device);
    const NTSTATUS locked = IoAcquireRemoveLock(&ext->remove_lock, irp);
    if (!NT_SUCCESS(locked)) return Complete(irp, locked);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    // Only the first 32 minor functions are logged; later ones are still handled.
    if (ext->pnp_count < 32) ext->pnp_log[ext->pnp_count++] = minor;
    NTSTATUS status = STATUS_SUCCESS;
    switch (minor) {
        case IRP_MN_REMOVE_DEVICE:
            return RemoveDevice(device, ext, irp);
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_CAPABILITIES:
            // Start and capabilities go to the lower drivers first. This driver then edits the
            // result and completes the request itself, since ForwardAndWait left it unfinished.
            status = ForwardAndWait(ext, irp);
            // SurpriseRemovalOK is set after the lower drivers have filled in the capabilities, so
            // this driver's value is the last one written.
            if (minor == IRP_MN_QUERY_CAPABILITIES && NT_SUCCESS(status)) {
                IoGetCurrentIrpStackLocation(irp)
                    ->Parameters.DeviceCapabilities.Capabilities->SurpriseRemovalOK = 1;
            }
            // Keeps the byte count the lower drivers reported.
            Complete(irp, status, irp->IoStatus.Information);
            break;
        case IRP_MN_QUERY_REMOVE_DEVICE:
            // A failing query_remove_answer vetoes the removal; the request completes here and is
            // not passed down.
            if (!NT_SUCCESS(ext->query_remove_answer)) {
                status = Complete(irp, ext->query_remove_answer);
                break;
            }
            // veto_while_open refuses removal only while at least one file is open.
            if (ext->veto_while_open && ext->open_handles > 0) {
                status = Complete(irp, STATUS_DEVICE_BUSY);
                break;
            }
            // Setting success before passing down tells the lower drivers this driver agrees to
            // the removal.
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(ext, irp);
            break;
        default:
            status = PassDown(ext, irp);
            break;
    }
    IoReleaseRemoveLock(&ext->remove_lock, irp);
    return status;
}

// Records a new device power state on a set-power request, then passes every power request down
// unchanged. PoStartNextPowerIrp is called first so the next power request can start.
NTSTATUS Power(DEVICE_OBJECT* device, IRP* irp) {
    TestExtension* ext = ExtensionOf(device);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER &&
        stack->Parameters.Power.Type == DevicePowerState) {
        PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->lower, irp);
}

// WMI registration callback: instances are named from the physical device, and the registry path
// comes from the driver's record.
NTSTATUS QueryRegInfo(DEVICE_OBJECT* device, ULONG* flags, UNICODE_STRING*,
                      UNICODE_STRING** registry_path, UNICODE_STRING*, DEVICE_OBJECT** pdo) {
    *flags = WMIREG_FLAG_INSTANCE_PDO;
    *registry_path = &RecordOf(device->DriverObject).registry_path_string;
    *pdo = ExtensionOf(device)->pdo;
    return STATUS_SUCCESS;
}

// One read-only block of 20 bytes: {0, 100, 0, 2, 0} as five u32 values.
NTSTATUS QueryBlock(DEVICE_OBJECT* device, IRP* irp, ULONG guid_index, ULONG, ULONG, ULONG* lengths,
                    ULONG available, UCHAR* buffer) {
    // Five 4-byte values make 20 bytes.
    constexpr ULONG kSize = 20;
    // Only one GUID is registered, at index 0.
    if (guid_index != 0) return WmiCompleteRequest(device, irp, STATUS_WMI_GUID_NOT_FOUND, 0, 0);
    // Reports the 20 bytes needed, so the caller can retry with a large enough buffer.
    if (available < kSize)
        return WmiCompleteRequest(device, irp, STATUS_BUFFER_TOO_SMALL, kSize, 0);
    const std::uint32_t block[5] = {0, 100, 0, 2, 0};
    std::memcpy(buffer, block, kSize);
    *lengths = kSize;
    // The single instance's length is set just above, and the completion reports 20 bytes used.
    return WmiCompleteRequest(device, irp, STATUS_SUCCESS, kSize, 0);
}

// WmiSystemControl decides the request's fate. Only IrpProcessed means the WMI library finished
// it; every other disposition passes the request down.
NTSTATUS SystemControl(DEVICE_OBJECT* device, IRP* irp) {
    TestExtension* ext = ExtensionOf(device);
    SYSCTL_IRP_DISPOSITION disposition = IrpNotWmi;
    const NTSTATUS status = WmiSystemControl(&ext->wmi, device, irp, &disposition);
    if (disposition == IrpProcessed) return status;
    return PassDown(ext, irp);
}

// Tries the names TestDrv0 through TestDrv7, moving on only after a name collision. Any other
// error, or a collision on the eighth name, ends the loop. With TestDrv0 and TestDrv1 taken, the
// device becomes TestDrv2.
NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = STATUS_OBJECT_NAME_COLLISION;
    for (int n = 0; n < 8 && status == STATUS_OBJECT_NAME_COLLISION; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "\\Device\\TestDrv%d", n);
        // Widens the ASCII name character by character. wide must outlive the IoCreateDevice call,
        // since the counted string only points at it.
        const std::u16string wide(name, name + std::strlen(name));
        UNICODE_STRING text{};
        RtlInitUnicodeString(&text, wide.c_str());
        status = IoCreateDevice(driver, sizeof(TestExtension), &text, FILE_DEVICE_UNKNOWN,
                                FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    }
    if (!NT_SUCCESS(status)) return status;
    auto* ext = static_cast<TestExtension*>(device->DeviceExtension);
    ext->self = device;
    ext->pdo = pdo;
    IoInitializeRemoveLock(&ext->remove_lock, 0, 0, 10);
    KeInitializeTimer(&ext->completion_timer);
    // The deferred call gets the extension as its context, so CompleteReadDpc can find
    // pending_read.
    KeInitializeDpc(&ext->completion_dpc, CompleteReadDpc, ext);
    // One GUID with one instance and no flags.
    ext->wmi_guid = WMIGUIDREGINFO{&kTestBlockGuid, 1, 0};
    ext->wmi.GuidCount = 1;
    ext->wmi.GuidList = &ext->wmi_guid;
    ext->wmi.QueryWmiRegInfo = QueryRegInfo;
    ext->wmi.QueryWmiDataBlock = QueryBlock;
    // The device that was on top of the stack becomes lower; every pass-down goes there.
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    // Cleared last, once the extension and flags are ready, so the device is not used before it is
    // set up.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    // Registering makes WMI call QueryRegInfo.
    IoWMIRegistrationControl(device, WMIREG_ACTION_REGISTER);
    return STATUS_SUCCESS;
}

// Fills the dispatch table; read and write requests have no routine here.
NTSTATUS Entry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = Cleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = Pnp;
    driver->MajorFunction[IRP_MJ_POWER] = Power;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = SystemControl;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

}  // namespace

DriverImage TestDriverImage() {
    return DriverImage{
        u"TestDrv",
        Entry,
        {{kCodeStarted, "Touchscreen device %1 was started"},
         {kCodeNotFound, "Touchscreen was not found on communications port %2 for device %1"}}};
}

TestExtension* ExtensionOf(DEVICE_OBJECT* device) {
    return static_cast<TestExtension*>(device->DeviceExtension);
}

// The size is counted in bytes and includes the string and its NUL right after the fixed packet; a
// 10-character text adds 22 bytes. If the total exceeds ERROR_LOG_MAXIMUM_SIZE, only the bare
// packet is written.
void LogWithString(DEVICE_OBJECT* device, std::uint32_t code, ULONG unique,
                   std::u16string_view text) {
    const std::size_t string_bytes = (text.size() + 1) * sizeof(WCHAR);
    std::size_t size = sizeof(IO_ERROR_LOG_PACKET) + string_bytes;
    const bool with_string = size <= ERROR_LOG_MAXIMUM_SIZE;
    if (!with_string) size = sizeof(IO_ERROR_LOG_PACKET);
    auto* packet = static_cast<IO_ERROR_LOG_PACKET*>(
        IoAllocateErrorLogEntry(device, static_cast<UCHAR>(size)));
    // If the allocation fails, nothing is logged.
    if (packet == nullptr) return;
    packet->ErrorCode = static_cast<NTSTATUS>(code);
    packet->UniqueErrorValue = unique;
    if (with_string) {
        packet->NumberOfStrings = 1;
        packet->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
        auto* chars = reinterpret_cast<char*>(packet) + sizeof(IO_ERROR_LOG_PACKET);
        std::memcpy(chars, text.data(), text.size() * sizeof(WCHAR));
        // The terminating NUL is written separately because the string view need not end in one.
        std::memset(chars + text.size() * sizeof(WCHAR), 0, sizeof(WCHAR));
    }
    // The packet passes to the log writer and must not be used afterwards.
    IoWriteErrorLogEntry(packet);
}

}  // namespace nt::testing
