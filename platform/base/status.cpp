// Conversions and names of status codes.
#include "platform/base/status.h"

#include <cstdio>

namespace qvx {
namespace {

struct NtEntry {
    NTSTATUS status;
    const char* name;
    DWORD win32;
};

// Statuses that only the kernel's registry view produces; its header names them in its own
// namespace, so they are spelled out here for the table.
constexpr NTSTATUS kStatusBufferOverflow = MakeNtStatus(0x80000005);
constexpr NTSTATUS kStatusRegistryCorrupt = MakeNtStatus(0xC000014C);
constexpr NTSTATUS kStatusRegistryIoFailed = MakeNtStatus(0xC000014D);
constexpr NTSTATUS kStatusKeyDeleted = MakeNtStatus(0xC000017C);

// Bits of a status value that the conversion looks at besides the table.
constexpr std::uint32_t kCustomerBit = 0x20000000;
constexpr std::uint32_t kWarningWin32 = 0x80070000;  // warning severity, Win32 facility
constexpr std::uint32_t kErrorWin32 = 0xC0070000;    // error severity, Win32 facility

// The statuses the stand-ins and the drivers produce, with the Win32 error that user mode sees
// for each, as the platform's conversion gives it.
constexpr NtEntry kNtTable[] = {
    {STATUS_SUCCESS, "STATUS_SUCCESS", ERROR_SUCCESS},
    {STATUS_TIMEOUT, "STATUS_TIMEOUT", ERROR_TIMEOUT},
    {STATUS_PENDING, "STATUS_PENDING", ERROR_IO_PENDING},
    {STATUS_DEVICE_BUSY, "STATUS_DEVICE_BUSY", ERROR_BUSY},
    {kStatusBufferOverflow, "STATUS_BUFFER_OVERFLOW", ERROR_MORE_DATA},
    {STATUS_NO_MORE_ENTRIES, "STATUS_NO_MORE_ENTRIES", ERROR_NO_MORE_ITEMS},
    {STATUS_UNSUCCESSFUL, "STATUS_UNSUCCESSFUL", ERROR_GEN_FAILURE},
    {STATUS_NOT_IMPLEMENTED, "STATUS_NOT_IMPLEMENTED", ERROR_INVALID_FUNCTION},
    {STATUS_INVALID_HANDLE, "STATUS_INVALID_HANDLE", ERROR_INVALID_HANDLE},
    {STATUS_INVALID_PARAMETER, "STATUS_INVALID_PARAMETER", ERROR_INVALID_PARAMETER},
    {STATUS_NO_SUCH_DEVICE, "STATUS_NO_SUCH_DEVICE", ERROR_FILE_NOT_FOUND},
    {STATUS_INVALID_DEVICE_REQUEST, "STATUS_INVALID_DEVICE_REQUEST", ERROR_INVALID_FUNCTION},
    {STATUS_MORE_PROCESSING_REQUIRED, "STATUS_MORE_PROCESSING_REQUIRED", ERROR_MORE_DATA},
    {STATUS_NO_MEMORY, "STATUS_NO_MEMORY", ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_ACCESS_DENIED, "STATUS_ACCESS_DENIED", ERROR_ACCESS_DENIED},
    {STATUS_BUFFER_TOO_SMALL, "STATUS_BUFFER_TOO_SMALL", ERROR_INSUFFICIENT_BUFFER},
    {STATUS_OBJECT_TYPE_MISMATCH, "STATUS_OBJECT_TYPE_MISMATCH", ERROR_INVALID_HANDLE},
    {STATUS_OBJECT_NAME_INVALID, "STATUS_OBJECT_NAME_INVALID", ERROR_INVALID_NAME},
    {STATUS_OBJECT_NAME_NOT_FOUND, "STATUS_OBJECT_NAME_NOT_FOUND", ERROR_FILE_NOT_FOUND},
    {STATUS_OBJECT_NAME_COLLISION, "STATUS_OBJECT_NAME_COLLISION", ERROR_ALREADY_EXISTS},
    {STATUS_OBJECT_PATH_NOT_FOUND, "STATUS_OBJECT_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND},
    {STATUS_SHARING_VIOLATION, "STATUS_SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
    {STATUS_DELETE_PENDING, "STATUS_DELETE_PENDING", ERROR_ACCESS_DENIED},
    {STATUS_INSUFFICIENT_RESOURCES, "STATUS_INSUFFICIENT_RESOURCES", ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_DEVICE_NOT_CONNECTED, "STATUS_DEVICE_NOT_CONNECTED", ERROR_DEVICE_NOT_CONNECTED},
    {STATUS_DEVICE_NOT_READY, "STATUS_DEVICE_NOT_READY", ERROR_NOT_READY},
    {STATUS_IO_TIMEOUT, "STATUS_IO_TIMEOUT", ERROR_SEM_TIMEOUT},
    {STATUS_NOT_SUPPORTED, "STATUS_NOT_SUPPORTED", ERROR_NOT_SUPPORTED},
    {STATUS_CANCELLED, "STATUS_CANCELLED", ERROR_OPERATION_ABORTED},
    {kStatusRegistryCorrupt, "STATUS_REGISTRY_CORRUPT", ERROR_REGISTRY_CORRUPT},
    {kStatusRegistryIoFailed, "STATUS_REGISTRY_IO_FAILED", ERROR_REGISTRY_IO_FAILED},
    {kStatusKeyDeleted, "STATUS_KEY_DELETED", ERROR_KEY_DELETED},
    {STATUS_DEVICE_CONFIGURATION_ERROR, "STATUS_DEVICE_CONFIGURATION_ERROR", ERROR_GEN_FAILURE},
    {STATUS_IO_DEVICE_ERROR, "STATUS_IO_DEVICE_ERROR", ERROR_IO_DEVICE},
    {STATUS_INVALID_BUFFER_SIZE, "STATUS_INVALID_BUFFER_SIZE", ERROR_INVALID_USER_BUFFER},
    {STATUS_WMI_GUID_NOT_FOUND, "STATUS_WMI_GUID_NOT_FOUND", ERROR_WMI_GUID_NOT_FOUND},
    {STATUS_WMI_READ_ONLY, "STATUS_WMI_READ_ONLY", ERROR_WMI_READ_ONLY},
    {STATUS_DEVICE_REMOVED, "STATUS_DEVICE_REMOVED", ERROR_DEV_NOT_EXIST},
};

struct Win32Entry {
    DWORD code;
    const char* name;
    const char* text;  // the system's English message text, as FormatMessage gives it
};

// The Win32 errors that the layer produces or the system's code meets, with their names and the
// platform's texts. Codes that have no constant in status.h yet are written as numbers.
constexpr Win32Entry kWin32Table[] = {
    {0, "ERROR_SUCCESS", "The operation completed successfully.\r\n"},
    {1, "ERROR_INVALID_FUNCTION", "Incorrect function.\r\n"},
    {2, "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified.\r\n"},
    {3, "ERROR_PATH_NOT_FOUND", "The system cannot find the path specified.\r\n"},
    {4, "ERROR_TOO_MANY_OPEN_FILES", "The system cannot open the file.\r\n"},
    {5, "ERROR_ACCESS_DENIED", "Access is denied.\r\n"},
    {6, "ERROR_INVALID_HANDLE", "The handle is invalid.\r\n"},
    {7, "ERROR_ARENA_TRASHED", "The storage control blocks were destroyed.\r\n"},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "Not enough storage is available to process this command.\r\n"},
    {9, "ERROR_INVALID_BLOCK", "The storage control block address is invalid.\r\n"},
    {10, "ERROR_BAD_ENVIRONMENT", "The environment is incorrect.\r\n"},
    {11, "ERROR_BAD_FORMAT", "An attempt was made to load a program with an incorrect format.\r\n"},
    {12, "ERROR_INVALID_ACCESS", "The access code is invalid.\r\n"},
    {13, "ERROR_INVALID_DATA", "The data is invalid.\r\n"},
    {14, "ERROR_OUTOFMEMORY", "Not enough storage is available to complete this operation.\r\n"},
    {15, "ERROR_INVALID_DRIVE", "The system cannot find the drive specified.\r\n"},
    {16, "ERROR_CURRENT_DIRECTORY", "The directory cannot be removed.\r\n"},
    {17, "ERROR_NOT_SAME_DEVICE", "The system cannot move the file to a different disk drive.\r\n"},
    {18, "ERROR_NO_MORE_FILES", "There are no more files.\r\n"},
    {19, "ERROR_WRITE_PROTECT", "The media is write protected.\r\n"},
    {20, "ERROR_BAD_UNIT", "The system cannot find the device specified.\r\n"},
    {21, "ERROR_NOT_READY", "The device is not ready.\r\n"},
    {22, "ERROR_BAD_COMMAND", "The device does not recognize the command.\r\n"},
    {23, "ERROR_CRC", "Data error (cyclic redundancy check).\r\n"},
    {24, "ERROR_BAD_LENGTH",
     "The program issued a command but the command length is incorrect.\r\n"},
    {29, "ERROR_WRITE_FAULT", "The system cannot write to the specified device.\r\n"},
    {30, "ERROR_READ_FAULT", "The system cannot read from the specified device.\r\n"},
    {31, "ERROR_GEN_FAILURE", "A device attached to the system is not functioning.\r\n"},
    {32, "ERROR_SHARING_VIOLATION",
     "The process cannot access the file because it is being used by another process.\r\n"},
    {33, "ERROR_LOCK_VIOLATION",
     "The process cannot access the file because another process has locked a portion of the "
     "file.\r\n"},
    {38, "ERROR_HANDLE_EOF", "Reached the end of the file.\r\n"},
    {39, "ERROR_HANDLE_DISK_FULL", "The disk is full.\r\n"},
    {50, "ERROR_NOT_SUPPORTED", "The request is not supported.\r\n"},
    {53, "ERROR_BAD_NETPATH", "The network path was not found.\r\n"},
    {55, "ERROR_DEV_NOT_EXIST",
     "The specified network resource or device is no longer available.\r\n"},
    {80, "ERROR_FILE_EXISTS", "The file exists.\r\n"},
    {82, "ERROR_CANNOT_MAKE", "The directory or file cannot be created.\r\n"},
    {87, "ERROR_INVALID_PARAMETER", "The parameter is incorrect.\r\n"},
    {109, "ERROR_BROKEN_PIPE", "The pipe has been ended.\r\n"},
    {110, "ERROR_OPEN_FAILED", "The system cannot open the device or file specified.\r\n"},
    {111, "ERROR_BUFFER_OVERFLOW", "The file name is too long.\r\n"},
    {112, "ERROR_DISK_FULL", "There is not enough space on the disk.\r\n"},
    {120, "ERROR_CALL_NOT_IMPLEMENTED", "This function is not supported on this system.\r\n"},
    {121, "ERROR_SEM_TIMEOUT", "The semaphore timeout period has expired.\r\n"},
    {122, "ERROR_INSUFFICIENT_BUFFER", "The data area passed to a system call is too small.\r\n"},
    {123, "ERROR_INVALID_NAME",
     "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {124, "ERROR_INVALID_LEVEL", "The system call level is not correct.\r\n"},
    {126, "ERROR_MOD_NOT_FOUND", "The specified module could not be found.\r\n"},
    {127, "ERROR_PROC_NOT_FOUND", "The specified procedure could not be found.\r\n"},
    {131, "ERROR_NEGATIVE_SEEK",
     "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {142, "ERROR_BUSY_DRIVE", "The system cannot perform a JOIN or SUBST at this time.\r\n"},
    {145, "ERROR_DIR_NOT_EMPTY", "The directory is not empty.\r\n"},
    {161, "ERROR_BAD_PATHNAME", "The specified path is invalid.\r\n"},
    {170, "ERROR_BUSY", "The requested resource is in use.\r\n"},
    {183, "ERROR_ALREADY_EXISTS", "Cannot create a file when that file already exists.\r\n"},
    {186, "ERROR_INVALID_FLAG_NUMBER", "The flag passed is not correct.\r\n"},
    {193, "ERROR_BAD_EXE_FORMAT", "%1 is not a valid Win32 application.\r\n"},
    {203, "ERROR_ENVVAR_NOT_FOUND",
     "The system could not find the environment option that was entered.\r\n"},
    {206, "ERROR_FILENAME_EXCED_RANGE", "The filename or extension is too long.\r\n"},
    {230, "ERROR_BAD_PIPE", "The pipe state is invalid.\r\n"},
    {231, "ERROR_PIPE_BUSY", "All pipe instances are busy.\r\n"},
    {232, "ERROR_NO_DATA", "The pipe is being closed.\r\n"},
    {233, "ERROR_PIPE_NOT_CONNECTED", "No process is on the other end of the pipe.\r\n"},
    {234, "ERROR_MORE_DATA", "More data is available.\r\n"},
    {258, "WAIT_TIMEOUT", "The wait operation timed out.\r\n"},
    {259, "ERROR_NO_MORE_ITEMS", "No more data is available.\r\n"},
    {267, "ERROR_DIRECTORY", "The directory name is invalid.\r\n"},
    {288, "ERROR_NOT_OWNER", "Attempt to release mutex not owned by caller.\r\n"},
    {298, "ERROR_TOO_MANY_POSTS", "Too many posts were made to a semaphore.\r\n"},
    {317, "ERROR_MR_MID_NOT_FOUND",
     "The system cannot find message text for message number 0x%1 in the message file for "
     "%2.\r\n"},
    {487, "ERROR_INVALID_ADDRESS", "Attempt to access invalid address.\r\n"},
    {534, "ERROR_ARITHMETIC_OVERFLOW", "Arithmetic result exceeded 32 bits.\r\n"},
    {995, "ERROR_OPERATION_ABORTED",
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request.\r\n"},
    {996, "ERROR_IO_INCOMPLETE", "Overlapped I/O event is not in a signaled state.\r\n"},
    {997, "ERROR_IO_PENDING", "Overlapped I/O operation is in progress.\r\n"},
    {998, "ERROR_NOACCESS", "Invalid access to memory location.\r\n"},
    {1001, "ERROR_STACK_OVERFLOW", "Recursion too deep; the stack overflowed.\r\n"},
    {1004, "ERROR_INVALID_FLAGS", "Invalid flags.\r\n"},
    {1009, "ERROR_BADDB", "The configuration registry database is corrupt.\r\n"},
    {1010, "ERROR_BADKEY", "The configuration registry key is invalid.\r\n"},
    {1011, "ERROR_CANTOPEN", "The configuration registry key could not be opened.\r\n"},
    {1012, "ERROR_CANTREAD", "The configuration registry key could not be read.\r\n"},
    {1013, "ERROR_CANTWRITE", "The configuration registry key could not be written.\r\n"},
    {1014, "ERROR_REGISTRY_RECOVERED",
     "One of the files in the registry database had to be recovered by use of a log or "
     "alternate copy. The recovery was successful.\r\n"},
    {1015, "ERROR_REGISTRY_CORRUPT",
     "The registry is corrupted. The structure of one of the files containing registry data is "
     "corrupted, or the system's memory image of the file is corrupted, or the file could not be "
     "recovered because the alternate copy or log was absent or corrupted.\r\n"},
    {1016, "ERROR_REGISTRY_IO_FAILED",
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not "
     "read in, or write out, or flush, one of the files that contain the system's image of the "
     "registry.\r\n"},
    {1017, "ERROR_NOT_REGISTRY_FILE",
     "The system has attempted to load or restore a file into the registry, but the specified "
     "file is not in a registry file format.\r\n"},
    {1018, "ERROR_KEY_DELETED",
     "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1020, "ERROR_KEY_HAS_CHILDREN",
     "Cannot create a symbolic link in a registry key that already has subkeys or values.\r\n"},
    {1021, "ERROR_CHILD_MUST_BE_VOLATILE",
     "Cannot create a stable subkey under a volatile parent key.\r\n"},
    {1051, "ERROR_DEPENDENT_SERVICES_RUNNING",
     "A stop control has been sent to a service that other running services are dependent "
     "on.\r\n"},
    {1052, "ERROR_INVALID_SERVICE_CONTROL",
     "The requested control is not valid for this service.\r\n"},
    {1053, "ERROR_SERVICE_REQUEST_TIMEOUT",
     "The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1054, "ERROR_SERVICE_NO_THREAD", "A thread could not be created for the service.\r\n"},
    {1055, "ERROR_SERVICE_DATABASE_LOCKED", "The service database is locked.\r\n"},
    {1056, "ERROR_SERVICE_ALREADY_RUNNING", "An instance of the service is already running.\r\n"},
    {1057, "ERROR_INVALID_SERVICE_ACCOUNT",
     "The account name is invalid or does not exist, or the password is invalid for the account "
     "name specified.\r\n"},
    {1058, "ERROR_SERVICE_DISABLED",
     "The service cannot be started, either because it is disabled or because it has no enabled "
     "devices associated with it.\r\n"},
    {1059, "ERROR_CIRCULAR_DEPENDENCY", "Circular service dependency was specified.\r\n"},
    {1060, "ERROR_SERVICE_DOES_NOT_EXIST",
     "The specified service does not exist as an installed service.\r\n"},
    {1061, "ERROR_SERVICE_CANNOT_ACCEPT_CTRL",
     "The service cannot accept control messages at this time.\r\n"},
    {1062, "ERROR_SERVICE_NOT_ACTIVE", "The service has not been started.\r\n"},
    {1063, "ERROR_FAILED_SERVICE_CONTROLLER_CONNECT",
     "The service process could not connect to the service controller.\r\n"},
    {1064, "ERROR_EXCEPTION_IN_SERVICE",
     "An exception occurred in the service when handling the control request.\r\n"},
    {1065, "ERROR_DATABASE_DOES_NOT_EXIST", "The database specified does not exist.\r\n"},
    {1066, "ERROR_SERVICE_SPECIFIC_ERROR",
     "The service has returned a service-specific error code.\r\n"},
    {1067, "ERROR_PROCESS_ABORTED", "The process terminated unexpectedly.\r\n"},
    {1068, "ERROR_SERVICE_DEPENDENCY_FAIL", "The dependency service or group failed to start.\r\n"},
    {1069, "ERROR_SERVICE_LOGON_FAILED", "The service did not start due to a logon failure.\r\n"},
    {1070, "ERROR_SERVICE_START_HANG",
     "After starting, the service hung in a start-pending state.\r\n"},
    {1071, "ERROR_INVALID_SERVICE_LOCK", "The specified service database lock is invalid.\r\n"},
    {1072, "ERROR_SERVICE_MARKED_FOR_DELETE",
     "The specified service has been marked for deletion.\r\n"},
    {1073, "ERROR_SERVICE_EXISTS", "The specified service already exists.\r\n"},
    {1078, "ERROR_DUPLICATE_SERVICE_NAME",
     "The name is already in use as either a service name or a service display name.\r\n"},
    {1113, "ERROR_NO_UNICODE_TRANSLATION",
     "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1114, "ERROR_DLL_INIT_FAILED",
     "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1117, "ERROR_IO_DEVICE",
     "The request could not be performed because of an I/O device error.\r\n"},
    {1167, "ERROR_DEVICE_NOT_CONNECTED", "The device is not connected.\r\n"},
    {1168, "ERROR_NOT_FOUND", "Element not found.\r\n"},
    {1223, "ERROR_CANCELLED", "The operation was canceled by the user.\r\n"},
    {1300, "ERROR_NOT_ALL_ASSIGNED",
     "Not all privileges or groups referenced are assigned to the caller.\r\n"},
    {1305, "ERROR_UNKNOWN_REVISION", "The revision level is unknown.\r\n"},
    {1307, "ERROR_INVALID_OWNER",
     "This security ID may not be assigned as the owner of this object.\r\n"},
    {1308, "ERROR_INVALID_PRIMARY_GROUP",
     "This security ID may not be assigned as the primary group of an object.\r\n"},
    {1309, "ERROR_NO_IMPERSONATION_TOKEN",
     "An attempt has been made to operate on an impersonation token by a thread that is not "
     "currently impersonating a client.\r\n"},
    {1313, "ERROR_NO_SUCH_PRIVILEGE", "A specified privilege does not exist.\r\n"},
    {1314, "ERROR_PRIVILEGE_NOT_HELD", "A required privilege is not held by the client.\r\n"},
    {1332, "ERROR_NONE_MAPPED", "No mapping between account names and security IDs was done.\r\n"},
    {1336, "ERROR_INVALID_ACL", "The access control list (ACL) structure is invalid.\r\n"},
    {1337, "ERROR_INVALID_SID", "The security ID structure is invalid.\r\n"},
    {1338, "ERROR_INVALID_SECURITY_DESCR", "The security descriptor structure is invalid.\r\n"},
    {1344, "ERROR_ALLOTTED_SPACE_EXCEEDED",
     "No more memory is available for security information updates.\r\n"},
    {1347, "ERROR_CANT_OPEN_ANONYMOUS", "Cannot open an anonymous level security token.\r\n"},
    {1349, "ERROR_BAD_TOKEN_TYPE",
     "The type of the token is inappropriate for its attempted use.\r\n"},
    {1400, "ERROR_INVALID_WINDOW_HANDLE", "Invalid window handle.\r\n"},
    {1410, "ERROR_CLASS_ALREADY_EXISTS", "Class already exists.\r\n"},
    {1411, "ERROR_CLASS_DOES_NOT_EXIST", "Class does not exist.\r\n"},
    {1450, "ERROR_NO_SYSTEM_RESOURCES",
     "Insufficient system resources exist to complete the requested service.\r\n"},
    {1460, "ERROR_TIMEOUT", "This operation returned because the timeout period expired.\r\n"},
    {1722, "RPC_S_SERVER_UNAVAILABLE", "The RPC server is unavailable.\r\n"},
    {1784, "ERROR_INVALID_USER_BUFFER",
     "The supplied user buffer is not valid for the requested operation.\r\n"},
    {1812, "ERROR_RESOURCE_DATA_NOT_FOUND",
     "The specified image file did not contain a resource section.\r\n"},
    {1813, "ERROR_RESOURCE_TYPE_NOT_FOUND",
     "The specified resource type cannot be found in the image file.\r\n"},
    {1814, "ERROR_RESOURCE_NAME_NOT_FOUND",
     "The specified resource name cannot be found in the image file.\r\n"},
    {1815, "ERROR_RESOURCE_LANG_NOT_FOUND",
     "The specified resource language ID cannot be found in the image file.\r\n"},
    {4200, "ERROR_WMI_GUID_NOT_FOUND",
     "The GUID passed was not recognized as valid by a WMI data provider.\r\n"},
    {4213, "ERROR_WMI_READ_ONLY", "The WMI data item or data block is read only.\r\n"},
};

const Win32Entry* FindWin32(DWORD error) {
    for (const auto& entry : kWin32Table) {
        if (entry.code == error) return &entry;
    }
    return nullptr;
}

}  // namespace

DWORD Win32ErrorFromNtStatus(NTSTATUS status) {
    for (const auto& entry : kNtTable) {
        if (entry.status == status) return entry.win32;
    }
    const auto value = static_cast<std::uint32_t>(status);
    if (value & kCustomerBit) return value;  // a driver's own value, passed as it is
    const std::uint32_t high = value & 0xFFFF0000;
    if (high == kWarningWin32 || high == kErrorWin32) return value & 0xFFFF;
    return ERROR_MR_MID_NOT_FOUND;
}

std::string NtStatusName(NTSTATUS status) {
    for (const auto& entry : kNtTable) {
        if (entry.status == status) return entry.name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

std::string Win32ErrorName(DWORD error) {
    const Win32Entry* entry = FindWin32(error);
    return entry ? entry->name : std::to_string(error);
}

const char* Win32ErrorText(DWORD error) {
    const Win32Entry* entry = FindWin32(error);
    return entry ? entry->text : nullptr;
}

}  // namespace qvx
