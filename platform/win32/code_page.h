// Code pages: conversions between the narrow strings of the system's code and UTF-16, and what
// a program may ask about a code page. The machine's ANSI code page is Windows-1252 and its OEM
// code page 437, as on a US English installation; UTF-8 converts as well.
#pragma once

#include "platform/win32/win_types.h"

namespace win {

// Code pages.
inline constexpr UINT CP_ACP = 0;         // the ANSI code page: 1252
inline constexpr UINT CP_OEMCP = 1;       // the OEM code page: 437
inline constexpr UINT CP_THREAD_ACP = 3;  // the calling thread's ANSI code page: 1252
inline constexpr UINT CP_UTF8 = 65001;

// MultiByteToWideChar flags. MB_PRECOMPOSED is what every conversion here gives anyway;
// MB_USEGLYPHCHARS changes nothing either (see MultiByteToWideChar).
inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// WideCharToMultiByte flags.
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

inline constexpr UINT MAX_LEADBYTES = 12;
inline constexpr UINT MAX_DEFAULTCHAR = 2;

struct CPINFO {
    UINT MaxCharSize;                   // bytes of the longest character
    BYTE DefaultChar[MAX_DEFAULTCHAR];  // what a character the code page lacks becomes
    BYTE LeadByte[MAX_LEADBYTES];       // pairs of lead-byte ranges; all zero here
};

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT code_page);

// Fails with ERROR_INVALID_PARAMETER for a code page this machine does not have or a null
// cp_info. 1252 and 437: MaxCharSize 1, DefaultChar "?"; UTF-8: MaxCharSize 4, DefaultChar "?".
BOOL GetCPInfo(UINT code_page, CPINFO* cp_info);

// The platform's rules: a length of -1 converts through the terminating zero and counts it; an
// output size of 0 returns the size needed; an output that is too small fails with
// ERROR_INSUFFICIENT_BUFFER; a zero or null input, a length below -1 or a negative output size
// fails with ERROR_INVALID_PARAMETER; flags the code page does not take fail with
// ERROR_INVALID_FLAGS. Invalid UTF-8 becomes U+FFFD (one for each maximal invalid part), or
// with MB_ERR_INVALID_CHARS fails with ERROR_NO_UNICODE_TRANSLATION. Returns the count of
// code units written (or needed), 0 on failure.
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* multi_byte, int multi_byte_count,
                        WCHAR* wide, int wide_count);

// The same length rules. A character that 1252 or 437 cannot hold becomes default_char's first
// byte ("?" when it is null), with *used_default_char set TRUE (else FALSE); there is no best-fit
// mapping, so WC_NO_BEST_FIT_CHARS changes nothing. For UTF-8, default_char and
// used_default_char must be null (ERROR_INVALID_PARAMETER), and an unpaired surrogate becomes
// U+FFFD, or with WC_ERR_INVALID_CHARS fails with ERROR_NO_UNICODE_TRANSLATION.
int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* wide, int wide_count,
                        char* multi_byte, int multi_byte_count, const char* default_char,
                        BOOL* used_default_char);

}  // namespace win
