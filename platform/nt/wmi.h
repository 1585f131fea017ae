// WMI: drivers register their device objects, answer system-control requests through the WMI
// library (their callbacks for registration info, data-block queries and sets), and complete
// them with WmiCompleteRequest. A tool or test queries a named data block by its GUID.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/device_object.h"

namespace nt {

inline constexpr ULONG WMIREG_ACTION_REGISTER = 1;
inline constexpr ULONG WMIREG_ACTION_DEREGISTER = 2;
inline constexpr ULONG WMIREG_FLAG_INSTANCE_PDO = 0x00000020;

NTSTATUS IoWMIRegistrationControl(DEVICE_OBJECT* device, ULONG action);

struct WMIGUIDREGINFO {
    const GUID* Guid;
    ULONG InstanceCount;
    ULONG Flags;
};

using PWMI_QUERY_REGINFO = NTSTATUS (*)(DEVICE_OBJECT* device, ULONG* reg_flags,
                                        UNICODE_STRING* instance_name,
                                        UNICODE_STRING** registry_path,
                                        UNICODE_STRING* mof_resource_name, DEVICE_OBJECT** pdo);
using PWMI_QUERY_DATABLOCK = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, ULONG guid_index,
                                          ULONG instance_index, ULONG instance_count,
                                          ULONG* instance_length_array, ULONG buffer_avail,
                                          UCHAR* buffer);
using PWMI_SET_DATABLOCK = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, ULONG guid_index,
                                        ULONG instance_index, ULONG buffer_size, UCHAR* buffer);
using PWMI_SET_DATAITEM = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, ULONG guid_index,
                                       ULONG instance_index, ULONG data_item_id, ULONG buffer_size,
                                       UCHAR* buffer);

struct WMILIB_CONTEXT {
    ULONG GuidCount;
    WMIGUIDREGINFO* GuidList;
    PWMI_QUERY_REGINFO QueryWmiRegInfo;
    PWMI_QUERY_DATABLOCK QueryWmiDataBlock;
    PWMI_SET_DATABLOCK SetWmiDataBlock;
    PWMI_SET_DATAITEM SetWmiDataItem;
    PVOID ExecuteWmiMethod;
    PVOID WmiFunctionControl;
};

enum SYSCTL_IRP_DISPOSITION { IrpProcessed, IrpNotCompleted, IrpNotWmi, IrpForward };

// Handles a system-control request for the device: a request for another provider is left to
// the caller to pass down (IrpForward); a set without a set callback is completed with
// STATUS_WMI_READ_ONLY; a GUID the context does not list with STATUS_WMI_GUID_NOT_FOUND.
NTSTATUS WmiSystemControl(WMILIB_CONTEXT* context, DEVICE_OBJECT* device, IRP* irp,
                          SYSCTL_IRP_DISPOSITION* disposition);
// Completes a query or set: Information is the bytes used, or with STATUS_BUFFER_TOO_SMALL the
// bytes needed.
NTSTATUS WmiCompleteRequest(DEVICE_OBJECT* device, IRP* irp, NTSTATUS status, ULONG buffer_used,
                            CCHAR priority_boost);

// What a registration-info request brings back (the buffer of IRP_MN_REGINFO).
struct WmiRegInfo {
    std::vector<GUID> guids;
    std::u16string
        instance_name;  // the physical device object's name with WMIREG_FLAG_INSTANCE_PDO
    std::u16string registry_path;
};

struct WmiBlockResult {
    NTSTATUS status = STATUS_SUCCESS;
    std::u16string instance_name;
    std::vector<std::uint8_t> data;
    ULONG size_needed = 0;  // with STATUS_BUFFER_TOO_SMALL
};

class WmiRegistry {
  public:
    explicit WmiRegistry(Kernel& kernel) : kernel_(kernel) {}

    void Register(DEVICE_OBJECT* device);
    void Deregister(DEVICE_OBJECT* device);
    std::size_t registered_count();

    // Queries the block from every registered provider that lists the GUID (passive level),
    // offering buffer_size bytes to each.
    std::vector<WmiBlockResult> QueryDataBlock(const GUID& guid, ULONG buffer_size = 4096);
    // The GUIDs the registered providers list, each once, in order (for listings).
    std::vector<GUID> Guids();
    // Sets the whole block of the first provider that lists the GUID.
    NTSTATUS SetDataBlock(const GUID& guid, std::vector<std::uint8_t> data);

  private:
    struct Provider {
        DEVICE_OBJECT* device = nullptr;
        bool have_info = false;
        WmiRegInfo info;
    };
    NTSTATUS SendWmi(DEVICE_OBJECT* device, UCHAR minor, const GUID* guid, void* buffer, ULONG size,
                     ULONG_PTR* information);
    std::vector<Provider*> ProvidersOf(const GUID& guid);

    Kernel& kernel_;
    std::mutex mutex_;
    std::list<Provider> providers_;
};

}  // namespace nt
