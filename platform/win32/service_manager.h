// The service control manager: the database of services is the store's keys under
// HKLM\SYSTEM\CurrentControlSet\Services\<name> (a key is a service when it has a Type value),
// written with the platform's value names and types. The manager acts as the system account on
// the store after checking what the caller's token may do: a plain user may connect, enumerate
// and query; creating, changing, stopping and deleting take an administrator or the system.
//
// Who runs a kernel driver is the host. A host in this OS process registers itself for its store
// (SetServiceHost) and answers state and stop requests directly. A program in another process
// reads the record that a running host keeps in the store (RecordHostedServices: its process id
// and the drivers it runs); a service named there runs while that process lives. Such a program
// cannot yet reach the host to stop a driver: ControlService then fails with
// ERROR_SERVICE_REQUEST_TIMEOUT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/registry/store.h"
#include "platform/win32/win_types.h"

namespace win {

// A service-manager or service handle: typed apart from other handles, as on the platform.
struct ScHandleValue;
using SC_HANDLE = ScHandleValue*;

inline constexpr const char* SERVICES_ACTIVE_DATABASE = "ServicesActive";
// The services key below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// Service-manager access rights.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_LOCK = 0x0008;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

// Service access rights.
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// Service types.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
inline constexpr DWORD SERVICE_DRIVER = 0x0000000B;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
inline constexpr DWORD SERVICE_WIN32 = 0x00000030;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;

// Start types.
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

// Error control.
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 2;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Controls, states, accepted controls, and the states an enumeration selects.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_ACCEPT_STOP = 1;
inline constexpr DWORD SERVICE_ACTIVE = 1;
inline constexpr DWORD SERVICE_INACTIVE = 2;
inline constexpr DWORD SERVICE_STATE_ALL = 3;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

// The strings of these records live in the caller's buffer after the records, as the platform
// packs them.
struct ENUM_SERVICE_STATUS {
    char* lpServiceName;
    char* lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};

struct QUERY_SERVICE_CONFIG {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    char* lpBinaryPathName;
    char* lpLoadOrderGroup;
    DWORD dwTagId;
    char* lpDependencies;
    char* lpServiceStartName;
    char* lpDisplayName;
};

// Machine: NULL, "" or the local machine ("." or "\\."); another machine gives
// RPC_S_SERVER_UNAVAILABLE. Database: NULL or "ServicesActive", else
// ERROR_DATABASE_DOES_NOT_EXIST. Windows 95 and 98 have no service manager
// (ERROR_CALL_NOT_IMPLEMENTED).
SC_HANDLE OpenSCManager(const char* machine_name, const char* database_name, DWORD desired_access);

// Dependencies are accepted and not kept (no driver of the system names any).
SC_HANDLE CreateService(SC_HANDLE manager, const char* service_name, const char* display_name,
                        DWORD desired_access, DWORD service_type, DWORD start_type,
                        DWORD error_control, const char* binary_path_name,
                        const char* load_order_group, DWORD* tag_id, const char* dependencies,
                        const char* service_start_name, const char* password);

SC_HANDLE OpenService(SC_HANDLE manager, const char* service_name, DWORD desired_access);

BOOL ChangeServiceConfig(SC_HANDLE service, DWORD service_type, DWORD start_type,
                         DWORD error_control, const char* binary_path_name,
                         const char* load_order_group, DWORD* tag_id, const char* dependencies,
                         const char* service_start_name, const char* password,
                         const char* display_name);

// SERVICE_CONTROL_STOP and SERVICE_CONTROL_INTERROGATE; `status` (required) gets the state
// after the control, also when it fails with ERROR_SERVICE_NOT_ACTIVE.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// Marks the service for deletion (its DeleteFlag value); the key goes when the last handle to it
// in this OS process closes and the service does not run.
BOOL DeleteService(SC_HANDLE service);

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

BOOL QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config, DWORD buffer_size,
                        DWORD* bytes_needed);

// The services of the types and states asked for, by name without regard to case.
BOOL EnumServicesStatus(SC_HANDLE manager, DWORD service_type, DWORD service_state,
                        ENUM_SERVICE_STATUS* services, DWORD buffer_size, DWORD* bytes_needed,
                        DWORD* services_returned, DWORD* resume_handle);

BOOL CloseServiceHandle(SC_HANDLE handle);

// What runs the drivers of a store's machine. Names are the services' names (UTF-8).
class ServiceHost {
  public:
    virtual ~ServiceHost() = default;
    virtual bool IsRunning(std::string_view service) = 0;
    // Stops a running service: ERROR_SUCCESS, or the Win32 error the stop request fails with.
    virtual DWORD Stop(std::string_view service) = 0;
};

// Registers the host of `store`'s machine for the service managers of this OS process (nullptr
// takes it away). The host must outlive its registration.
void SetServiceHost(qvx::reg::Store& store, ServiceHost* host);

// The record of the host that runs `store`'s drivers, for service managers of other processes:
// the key HKLM\HARDWARE\QvxHost (rebuilt at each boot, as the platform's HARDWARE key is) with
// Pid (REG_DWORD) and Services (REG_MULTI_SZ). Clearing removes only the record of `pid`.
inline constexpr std::string_view kHostRecordKey = "HARDWARE\\QvxHost";
DWORD RecordHostedServices(qvx::reg::Store& store, DWORD pid,
                           const std::vector<std::string>& services);
DWORD ClearHostedServices(qvx::reg::Store& store, DWORD pid);

}  // namespace win
