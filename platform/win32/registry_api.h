// The registry calls of Win32 user mode, over the calling process's session of the
// configuration store. Results are the platform's: a LONG Win32 error code (never the last
// error). Key and value names are ANSI (Windows-1252) text, converted to the store's UTF-8;
// data, string data included, is kept as the bytes given.
#pragma once

#include "platform/registry/registry_types.h"
#include "platform/win32/security_api.h"
#include "platform/win32/win_types.h"

using PHKEY = HKEY*;

// Creation options: the store keeps every key, so they are accepted and change nothing.
inline constexpr DWORD REG_OPTION_RESERVED = 0x00000000;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
inline constexpr DWORD REG_OPTION_CREATE_LINK = 0x00000002;
inline constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x00000004;

// Declared only: the store keeps no write times, and the calls that take one leave it as it is.
struct FILETIME;

namespace win {

// Opening and creating. A null or empty `sub_key` opens a new handle to `key` itself (the
// older RegOpenKey and RegCreateKey give back `key` unchanged). RegCreateKeyEx needs a sub-key
// (null: ERROR_BADKEY), creates the missing keys on the path, reports the disposition and
// ignores the class and the options; a security descriptor in `security` goes to every key it
// creates, in the same change as the creation (on the 9x flavours it is ignored, as there).
LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegOpenKey(HKEY key, const char* sub_key, PHKEY result);
LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD reserved, char* class_name, DWORD options,
                    REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                    DWORD* disposition);
LONG RegCreateKey(HKEY key, const char* sub_key, PHKEY result);
LONG RegCloseKey(HKEY key);

// Deleting. RegDeleteKey refuses a null or empty sub-key (ERROR_BADKEY). On the NT flavours a
// key with sub-keys is refused with ERROR_ACCESS_DENIED; on the 9x flavours the key goes with
// everything below it, as there.
LONG RegDeleteKey(HKEY key, const char* sub_key);
LONG RegDeleteValue(HKEY key, const char* value_name);

// Values; a null or empty name is the key's default value. `size` is the caller's buffer in
// bytes: ERROR_MORE_DATA with the size needed when the value does not fit, and a null `data`
// asks for the type and size only.
LONG RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* size);
LONG RegSetValueEx(HKEY key, const char* value_name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD size);

// Enumeration by index from 0 until ERROR_NO_MORE_ITEMS. Name buffers are counted in
// characters with the terminator; one too small gives ERROR_MORE_DATA and leaves the count.
// On success the count is the name's length without the terminator. Keys have no class here:
// a class buffer receives the empty text.
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD name_chars);
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_chars, DWORD* reserved,
                  char* class_name, DWORD* class_chars, FILETIME* last_write_time);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_chars, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* size);
// Counts and longest lengths (names in characters, data in bytes). The security descriptor's
// size is that of RegGetKeySecurity with the owner and the access list (0 when the handle may
// not read it).
LONG RegQueryInfoKey(HKEY key, char* class_name, DWORD* class_chars, DWORD* reserved,
                     DWORD* sub_keys, DWORD* max_sub_key_len, DWORD* max_class_len, DWORD* values,
                     DWORD* max_value_name_len, DWORD* max_value_len,
                     DWORD* security_descriptor_size, FILETIME* last_write_time);

// Key security (NT flavours; ERROR_CALL_NOT_IMPLEMENTED on the 9x flavours, which have none).
// RegGetKeySecurity writes a self-relative descriptor holding the parts asked for; a buffer
// smaller than it gives ERROR_INSUFFICIENT_BUFFER with the size needed. RegSetKeySecurity takes
// either form; the access list it sets is the descriptor's (none present: a null list).
LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR sd, DWORD* size);
LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR sd);

}  // namespace win
