// Files on the simulated machine's drive C: (a folder under the state folder, sandbox_path.h):
// opening, reading, writing and seeking plain files, their attributes, deleting and moving them,
// folders, the current directory and the Windows and system directories.
//
// Share modes hold between all handles open in this OS process (every simulated process of it),
// and against other OS processes through locks that each open holds on its file.
#pragma once

#include <cstdint>

#include "platform/registry/registry_types.h"
#include "platform/win32/win_types.h"

// Filled in by the calls that use them (security and overlapped I/O); the file calls take only
// NULL for them.
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// File access rights (GENERIC_READ, GENERIC_WRITE and DELETE are the registry's standard rights).
inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;

// Share modes.
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Sizes and the file pointer.
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

namespace win {

// The Windows and system directories of the process's flavour ("C:\WINNT", "C:\WINNT\System32";
// "C:\WINDOWS", "C:\WINDOWS\SYSTEM" on 9x). The length without the terminator, or, when `size`
// cannot hold it with its terminator, the size needed with it (the buffer is then untouched).
UINT GetWindowsDirectory(char* buffer, UINT size);
UINT GetSystemDirectory(char* buffer, UINT size);

// The process's current directory (the Windows directory until it is set): the same size rules,
// in the platform's parameter order. Setting it needs an existing folder; it keeps the path as
// written, made absolute.
DWORD GetCurrentDirectory(DWORD size, char* buffer);
BOOL SetCurrentDirectory(const char* path);

// Opens or creates a plain file, or opens a device ("\\.\X", "\\?\X": device_io.h).
// INVALID_HANDLE_VALUE with the last error on failure; on success the last error is
// ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the file, else ERROR_SUCCESS.
// Flags beyond the attributes and `template_file` are ignored; `security` must be NULL.
HANDLE CreateFile(const char* name, DWORD desired_access, DWORD share_mode,
                  SECURITY_ATTRIBUTES* security, DWORD creation_disposition,
                  DWORD flags_and_attributes, HANDLE template_file);

// The wide form: the name is converted to ANSI and opened as CreateFile does (device names
// and the suite's paths are ANSI text).
HANDLE CreateFileW(const WCHAR* name, DWORD desired_access, DWORD share_mode,
                   SECURITY_ATTRIBUTES* security, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE template_file);

// Synchronous reads and writes at the file pointer, which they move on. `overlapped` must be NULL
// (plain files are not opened for overlapped I/O).
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read,
              OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write, DWORD* bytes_written,
               OVERLAPPED* overlapped);

// Moves the file pointer; the new position's low 32 bits (and its high ones in *distance_high
// when given), or INVALID_SET_FILE_POINTER with the last error.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method);
// The size's low 32 bits (and its high ones in *size_high when given), or INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE file, DWORD* size_high);

DWORD GetFileAttributes(const char* name);
BOOL DeleteFile(const char* name);
BOOL MoveFile(const char* existing_name, const char* new_name);
BOOL CreateDirectory(const char* name, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectory(const char* name);

}  // namespace win
