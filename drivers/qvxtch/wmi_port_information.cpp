// WMI: the mouse port information block, read-only, registered with the physical device
// object as the instance name.
#include <cstring>

#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/io_call.h"

namespace qvxtch {

using namespace nt;

namespace {

// MSMouse_PortInformation.
const GUID kPortInformationGuid{
    0x4731F89C, 0x71CB, 0x11D1, {0xA5, 0x2C, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};
// The single entry is GUID index 0, with one instance and no flags; QueryDataBlock answers only
// that index.
WMIGUIDREGINFO kGuids[] = {{&kPortInformationGuid, 1, 0}};

// Five ULONGs in block order; the static_assert pins the 20-byte size that QueryDataBlock checks,
// copies and reports, so a new field must update it.
struct PortInformation {
    ULONG connector_type;
    ULONG data_queue_size;
    ULONG error_count;
    ULONG buttons;
    ULONG hardware_type;
};
static_assert(sizeof(PortInformation) == 20);

// RtlInitUnicodeString points at ts->registry_path's buffer without copying it, so that string
// must stay unchanged while WMI holds the registry path. With WMIREG_FLAG_INSTANCE_PDO, WMI names
// the instance from the PDO, which is why instance_name and the MOF name stay empty.
NTSTATUS QueryRegInfo(DEVICE_OBJECT* device, ULONG* reg_flags, UNICODE_STRING* instance_name,
                      UNICODE_STRING** registry_path, UNICODE_STRING* mof_resource_name,
                      DEVICE_OBJECT** pdo) {
    Touchscreen* ts = TouchscreenOf(device);
    RtlInitUnicodeString(&ts->wmi_registry_path, ts->registry_path.c_str());
    *reg_flags = WMIREG_FLAG_INSTANCE_PDO;
    *instance_name = UNICODE_STRING{};
    *registry_path = &ts->wmi_registry_path;
    *mof_resource_name = UNICODE_STRING{};
    *pdo = ts->pdo;
    return STATUS_SUCCESS;
}

NTSTATUS QueryDataBlock(DEVICE_OBJECT* device, IRP* irp, ULONG guid_index, ULONG, ULONG,
                        ULONG* instance_lengths, ULONG buffer_avail, UCHAR* buffer) {
    if (guid_index != 0) return WmiCompleteRequest(device, irp, STATUS_WMI_GUID_NOT_FOUND, 0, 0);
    // The needed size, 20, goes back with STATUS_BUFFER_TOO_SMALL, so the caller can retry with a
    // large enough buffer.
    if (buffer_avail < sizeof(PortInformation)) {
        return WmiCompleteRequest(device, irp, STATUS_BUFFER_TOO_SMALL, sizeof(PortInformation),
                                  IO_NO_INCREMENT);
    }
    const Touchscreen* ts = TouchscreenOf(device);
    // Only the queue length comes from device state; every other field is a constant.
    const PortInformation information{0, ts->attributes.InputDataQueueLength, 0, 2, 0};
    std::memcpy(buffer, &information, sizeof information);
    // The caller may pass no length array, so it is written only when present.
    if (instance_lengths != nullptr) *instance_lengths = sizeof information;
    return WmiCompleteRequest(device, irp, STATUS_SUCCESS, sizeof information, IO_NO_INCREMENT);
}

}  // namespace

// Zeroing the context first leaves every callback not set here null. It must run before
// DispatchSystemControl passes ts->wmi to WmiSystemControl.
void InitialiseWmi(Touchscreen* ts) {
    ts->wmi = WMILIB_CONTEXT{};
    ts->wmi.GuidCount = 1;
    ts->wmi.GuidList = kGuids;
    ts->wmi.QueryWmiRegInfo = QueryRegInfo;
    ts->wmi.QueryWmiDataBlock = QueryDataBlock;
}

NTSTATUS DispatchSystemControl(DEVICE_OBJECT* device, IRP* irp) {
    Touchscreen* ts = TouchscreenOf(device);
    // The remove lock is held across both WMILIB's handling and PassDown, and is released only
    // after either finishes.
    const NTSTATUS locked = IoAcquireRemoveLock(&ts->remove_lock, irp);
    if (!NT_SUCCESS(locked)) return CompleteRequest(irp, locked);
    SYSCTL_IRP_DISPOSITION disposition = IrpProcessed;
    NTSTATUS status = WmiSystemControl(&ts->wmi, device, irp, &disposition);
    switch (disposition) {
        case IrpProcessed:
            break;
        // WMILIB set the status but left completion to the driver.
        case IrpNotCompleted:
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            break;
        // Requests that are not for this block go down the stack unchanged.
        case IrpForward:
        case IrpNotWmi:
            status = PassDown(ts, irp);
            break;
    }
    IoReleaseRemoveLock(&ts->remove_lock, irp);
    return status;
}

}  // namespace qvxtch
