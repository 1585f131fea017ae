// Code pages, the system's error texts and the kernel statuses user mode sees as Win32 errors:
// exact bytes, code units, texts and error codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/code_page.h"
#include "platform/win32/error_text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/local_memory.h"
#include "platform/win32/nt_status_error.h"

namespace win {
namespace {

constexpr DWORD kUntouched = 0xDEADBEEF;  // the last error before a call that must not fail
constexpr int kWhole = -100;              // "pass the input's own length"

// --- MultiByteToWideChar ---------------------------------------------------------------------

struct ToWideCase {
    const char* name;
    UINT code_page;
    DWORD flags;
    std::string input;
    int input_count;  // kWhole: the input's size
    int output_size;  // 0: a size query (no buffer)
    int result;
    DWORD error;              // the last error when result is 0
    std::u16string expected;  // the code units written
};

const ToWideCase kToWideCases[] = {
    {"AnsiEAcute", 1252, 0, "\xE9", kWhole, 8, 1, 0, u"\u00E9"},
    {"AnsiEuroThroughCpAcp", CP_ACP, MB_PRECOMPOSED, "\x80", kWhole, 8, 1, 0, u"\u20AC"},
    {"AnsiUndefinedByteIsItsControl", 1252, MB_ERR_INVALID_CHARS, "\x81", kWhole, 8, 1, 0,
     u"\u0081"},
    {"MinusOneCountsTheTerminator", 1252, 0, "a\xE9\x80", -1, 8, 4, 0,
     std::u16string(u"a\u00E9\u20AC\0", 4)},
    {"SizeQuery", 1252, 0, "abc", -1, 0, 4, 0, u""},
    {"BufferTooSmall", 1252, 0, "abc", -1, 3, 0, ERROR_INSUFFICIENT_BUFFER, u""},
    {"OemAccentAndBox", CP_OEMCP, 0, "\x82\xC9", kWhole, 8, 2, 0, u"\u00E9\u2554"},
    {"Utf8EAcuteAndEuro", CP_UTF8, 0, "\xC3\xA9\xE2\x82\xAC", kWhole, 8, 2, 0, u"\u00E9\u20AC"},
    {"Utf8BeyondPlaneZeroIsAPair", CP_UTF8, 0, "\xF0\x9F\x98\x80", kWhole, 8, 2, 0,
     u"\xD83D\xDE00"},
    {"Utf8BadByteIsReplaced", CP_UTF8, 0,
     "a\xFF"
     "b",
     kWhole, 8, 3, 0, u"a\uFFFDb"},
    {"Utf8TruncatedSequenceIsOneReplacement", CP_UTF8, 0, "\xE2\x82x", kWhole, 8, 2, 0, u"\uFFFDx"},
    {"Utf8EncodedSurrogateIsThreeReplacements", CP_UTF8, 0, "\xED\xA0\x80", kWhole, 8, 3, 0,
     u"\uFFFD\uFFFD\uFFFD"},
    {"Utf8OverlongIsTwoReplacements", CP_UTF8, 0, "\xC0\xAF", kWhole, 8, 2, 0, u"\uFFFD\uFFFD"},
    {"Utf8InvalidWithErrInvalidChars", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", kWhole, 8, 0,
     ERROR_NO_UNICODE_TRANSLATION, u""},
    {"Utf8TruncatedWithErrInvalidChars", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3", kWhole, 8, 0,
     ERROR_NO_UNICODE_TRANSLATION, u""},
    {"Utf8ValidWithErrInvalidChars", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", kWhole, 8, 1, 0,
     u"\u00E9"},
    {"ZeroLength", 1252, 0, "abc", 0, 8, 0, ERROR_INVALID_PARAMETER, u""},
    {"LengthBelowMinusOne", 1252, 0, "abc", -2, 8, 0, ERROR_INVALID_PARAMETER, u""},
    {"UnknownCodePage", 50000, 0, "abc", kWhole, 8, 0, ERROR_INVALID_PARAMETER, u""},
    {"Utf8TakesNoPrecomposedFlag", CP_UTF8, MB_PRECOMPOSED, "abc", kWhole, 8, 0,
     ERROR_INVALID_FLAGS, u""},
    {"UnknownFlag", 1252, 0x100, "abc", kWhole, 8, 0, ERROR_INVALID_FLAGS, u""},
};

TEST(CodePage, MultiByteToWideChar) {
    for (const ToWideCase& c : kToWideCases) {
        SCOPED_TRACE(c.name);
        std::vector<WCHAR> out(16, u'#');
        SetLastError(kUntouched);
        const int count =
            c.input_count == kWhole ? static_cast<int>(c.input.size()) : c.input_count;
        const int result = MultiByteToWideChar(c.code_page, c.flags, c.input.c_str(), count,
                                               c.output_size ? out.data() : nullptr, c.output_size);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), c.result == 0 ? c.error : kUntouched);
        if (c.result != 0 && c.output_size != 0) {
            EXPECT_EQ(std::u16string(out.data(), result), c.expected);
            EXPECT_EQ(out[result], u'#');  // nothing written past the count
        }
    }
}

// --- WideCharToMultiByte ---------------------------------------------------------------------

struct ToMultiByteCase {
    const char* name;
    UINT code_page;
    DWORD flags;
    std::u16string input;
    int input_count;           // kWhole: the input's size
    int output_size;           // 0: a size query (no buffer)
    const char* default_char;  // null: the code page's own
    bool ask_used_default;     // pass a used-default-char flag
    int result;
    DWORD error;           // the last error when result is 0
    std::string expected;  // the bytes written
    BOOL used_default;     // the flag's value afterwards, when asked
};

const ToMultiByteCase kToMultiByteCases[] = {
    {"AnsiEAcuteAndEuro", 1252, 0, u"\u00E9\u20AC", kWhole, 8, nullptr, true, 2, 0, "\xE9\x80",
     FALSE},
    {"AnsiCannotHoldAHanCharacter", CP_ACP, 0, u"a\u4E2D", kWhole, 8, nullptr, true, 2, 0, "a?",
     TRUE},
    {"AnsiCallersDefaultChar", 1252, 0, u"a\u4E2D", kWhole, 8, "*", true, 2, 0, "a*", TRUE},
    {"AnsiNoBestFit", 1252, WC_NO_BEST_FIT_CHARS, u"\u0100", kWhole, 8, nullptr, true, 1, 0, "?",
     TRUE},
    {"AnsiSurrogatePairIsTwoDefaultChars", 1252, 0, u"\xD83D\xDE00", kWhole, 8, nullptr, true, 2, 0,
     "??", TRUE},
    {"AnsiSizeQueryStillReportsTheDefault", 1252, 0, u"\u4E2D", kWhole, 0, nullptr, true, 1, 0, "",
     TRUE},
    {"MinusOneCountsTheTerminator", 1252, 0, u"\u00E9", -1, 8, nullptr, false, 2, 0,
     std::string("\xE9\0", 2), FALSE},
    {"SizeQuery", 1252, 0, u"abc", -1, 0, nullptr, false, 4, 0, "", FALSE},
    {"BufferTooSmall", 1252, 0, u"abc", kWhole, 2, nullptr, false, 0, ERROR_INSUFFICIENT_BUFFER, "",
     FALSE},
    {"OemAccentAndBox", CP_OEMCP, 0, u"\u00E9\u2554", kWhole, 8, nullptr, false, 2, 0, "\x82\xC9",
     FALSE},
    {"Utf8EAcuteEuroAndPair", CP_UTF8, 0, u"\u00E9\u20AC\xD83D\xDE00", kWhole, 16, nullptr, false,
     9, 0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", FALSE},
    {"Utf8LoneSurrogateIsReplaced", CP_UTF8, 0, u"a\xD800", kWhole, 8, nullptr, false, 4, 0,
     "a\xEF\xBF\xBD", FALSE},
    {"Utf8LoneSurrogateWithErrInvalidChars", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDC00", kWhole, 8,
     nullptr, false, 0, ERROR_NO_UNICODE_TRANSLATION, "", FALSE},
    {"Utf8RefusesADefaultChar", CP_UTF8, 0, u"a", kWhole, 8, "?", false, 0, ERROR_INVALID_PARAMETER,
     "", FALSE},
    {"Utf8RefusesTheUsedDefaultFlag", CP_UTF8, 0, u"a", kWhole, 8, nullptr, true, 0,
     ERROR_INVALID_PARAMETER, "", FALSE},
    {"AnsiRefusesErrInvalidChars", 1252, WC_ERR_INVALID_CHARS, u"a", kWhole, 8, nullptr, false, 0,
     ERROR_INVALID_FLAGS, "", FALSE},
    {"ZeroLength", 1252, 0, u"abc", 0, 8, nullptr, false, 0, ERROR_INVALID_PARAMETER, "", FALSE},
    {"UnknownCodePage", 50000, 0, u"abc", kWhole, 8, nullptr, false, 0, ERROR_INVALID_PARAMETER, "",
     FALSE},
};

TEST(CodePage, WideCharToMultiByte) {
    for (const ToMultiByteCase& c : kToMultiByteCases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(16, '#');
        BOOL used = 7;  // neither TRUE nor FALSE, to see that it is written
        SetLastError(kUntouched);
        const int count =
            c.input_count == kWhole ? static_cast<int>(c.input.size()) : c.input_count;
        const int result = WideCharToMultiByte(
            c.code_page, c.flags, c.input.c_str(), count, c.output_size ? out.data() : nullptr,
            c.output_size, c.default_char, c.ask_used_default ? &used : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), c.result == 0 ? c.error : kUntouched);
        if (c.result != 0 && c.output_size != 0) {
            EXPECT_EQ(std::string(out.data(), result), c.expected);
            EXPECT_EQ(out[result], '#');
        }
        if (c.result != 0 && c.ask_used_default) {
            EXPECT_EQ(used, c.used_default);
        }
    }
}

// The 1252 table both ways: every byte comes back as itself.
TEST(CodePage, EveryAnsiByteRoundTrips) {
    for (int byte = 1; byte < 256; ++byte) {
        const char in = static_cast<char>(byte);
        WCHAR wide = 0;
        ASSERT_EQ(MultiByteToWideChar(1252, 0, &in, 1, &wide, 1), 1) << byte;
        char back = 0;
        BOOL used = TRUE;
        ASSERT_EQ(WideCharToMultiByte(1252, 0, &wide, 1, &back, 1, nullptr, &used), 1) << byte;
        EXPECT_EQ(static_cast<unsigned char>(back), byte);
        EXPECT_EQ(used, FALSE) << byte;
    }
}

// --- GetCPInfo, GetACP -----------------------------------------------------------------------

struct CpInfoCase {
    const char* name;
    UINT code_page;
    BOOL result;
    DWORD error;
    UINT max_char_size;
};

const CpInfoCase kCpInfoCases[] = {
    {"Ansi", 1252, TRUE, 0, 1},
    {"AnsiThroughCpAcp", CP_ACP, TRUE, 0, 1},
    {"Oem", CP_OEMCP, TRUE, 0, 1},
    {"Utf8", CP_UTF8, TRUE, 0, 4},
    {"UnknownCodePage", 50000, FALSE, ERROR_INVALID_PARAMETER, 0},
};

TEST(CodePage, GetCPInfo) {
    for (const CpInfoCase& c : kCpInfoCases) {
        SCOPED_TRACE(c.name);
        CPINFO info;
        std::memset(&info, 0xAA, sizeof info);
        SetLastError(kUntouched);
        EXPECT_EQ(GetCPInfo(c.code_page, &info), c.result);
        EXPECT_EQ(GetLastError(), c.result ? kUntouched : c.error);
        if (!c.result) continue;
        EXPECT_EQ(info.MaxCharSize, c.max_char_size);
        EXPECT_EQ(info.DefaultChar[0], '?');
        EXPECT_EQ(info.DefaultChar[1], 0);
        for (const BYTE lead : info.LeadByte)
            EXPECT_EQ(lead, 0);  // no lead bytes anywhere
    }
    SetLastError(kUntouched);
    EXPECT_EQ(GetCPInfo(1252, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage, TheMachinesCodePages) {
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_TRUE(IsValidCodePage(1252));
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    EXPECT_FALSE(IsValidCodePage(CP_ACP));
    EXPECT_FALSE(IsValidCodePage(932));
}

// --- FormatMessage ---------------------------------------------------------------------------

constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kBadExeFormat = 193;  // ERROR_BAD_EXE_FORMAT, whose text has an insert

struct SystemTextCase {
    const char* name;
    DWORD flags;
    DWORD message_id;
    DWORD language_id;
    DWORD result;  // the text's length, 0 on failure
    DWORD error;   // the last error when result is 0
    const char* text;
};

const SystemTextCase kSystemTextCases[] = {
    {"FileNotFound", kFromSystem, ERROR_FILE_NOT_FOUND, 0, 44, 0,
     "The system cannot find the file specified.\r\n"},
    {"AccessDenied", kFromSystem, ERROR_ACCESS_DENIED, 0, 19, 0, "Access is denied.\r\n"},
    {"InvalidParameterInTheDefaultLanguage", kFromSystem, ERROR_INVALID_PARAMETER,
     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), 29, 0, "The parameter is incorrect.\r\n"},
    {"SemaphoreTimeoutInUsEnglish", kFromSystem, ERROR_SEM_TIMEOUT,
     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 43, 0,
     "The semaphore timeout period has expired.\r\n"},
    {"DriversPrivateValueHasNoText", kFromSystem, 0xFFFF0001, 0, 0, ERROR_MR_MID_NOT_FOUND, ""},
    {"UnknownCode", kFromSystem, 9999, 0, 0, ERROR_MR_MID_NOT_FOUND, ""},
    {"HresultOfAWin32Error", kFromSystem, static_cast<DWORD>(E_ACCESSDENIED), 0, 19, 0,
     "Access is denied.\r\n"},
    {"GermanIsNotHere", kFromSystem, ERROR_ACCESS_DENIED, MAKELANGID(0x07, SUBLANG_DEFAULT), 0,
     1815, ""},
    {"FullWidthMaskTurnsTheLineBreakIntoASpace", kFromSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK,
     ERROR_ACCESS_DENIED, 0, 18, 0, "Access is denied. "},
    {"InsertKeptWhenIgnored", kFromSystem, kBadExeFormat, 0, 38, 0,
     "%1 is not a valid Win32 application.\r\n"},
    {"InsertWithoutArguments", FORMAT_MESSAGE_FROM_SYSTEM, kBadExeFormat, 0, 0,
     ERROR_INVALID_PARAMETER, ""},
    {"ModuleWithoutMessageTable", FORMAT_MESSAGE_FROM_HMODULE, ERROR_ACCESS_DENIED, 0, 0, 1813, ""},
};

TEST(FormatMessage, SystemTexts) {
    for (const SystemTextCase& c : kSystemTextCases) {
        SCOPED_TRACE(c.name);
        char text[256];
        std::memset(text, '#', sizeof text);
        SetLastError(kUntouched);
        const DWORD result = FormatMessage(c.flags, nullptr, c.message_id, c.language_id, text,
                                           sizeof text, nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), c.result ? kUntouched : c.error);
        if (c.result != 0 && result == c.result) {
            EXPECT_EQ(std::string(text, result + 1), std::string(c.text, c.result + 1));
        }
    }
}

// As a program shows a failure: the text in a block of its own, freed with LocalFree.
TEST(FormatMessage, AllocatedBufferIsFreedWithLocalFree) {
    char* text = nullptr;
    const DWORD length = FormatMessage(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_MOD_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&text), 0, nullptr);
    ASSERT_EQ(length, 42u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "The specified module could not be found.\r\n");
    EXPECT_EQ(LocalFree(text), nullptr);

    SetLastError(kUntouched);
    EXPECT_EQ(LocalFree(text), text);  // freed twice
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FormatMessage, CallersBufferMustHoldTheTerminator) {
    char text[19];  // "Access is denied.\r\n" is 19 chars: no room for its zero
    SetLastError(kUntouched);
    EXPECT_EQ(FormatMessage(kFromSystem, nullptr, ERROR_ACCESS_DENIED, 0, text, 19, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    char room[20];
    ASSERT_EQ(FormatMessage(kFromSystem, nullptr, ERROR_ACCESS_DENIED, 0, room, 20, nullptr), 19u);
    EXPECT_STREQ(room, "Access is denied.\r\n");
}

TEST(FormatMessage, InsertsFromAnArgumentArray) {
    const std::uintptr_t file[] = {reinterpret_cast<std::uintptr_t>("QvxResrc.dll")};
    char text[128];
    ASSERT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                            kBadExeFormat, 0, text, sizeof text,
                            reinterpret_cast<va_list*>(const_cast<std::uintptr_t*>(file))),
              48u);
    EXPECT_STREQ(text, "QvxResrc.dll is not a valid Win32 application.\r\n");

    // From a string: a printf format, the escapes, and %0 ending the text.
    const std::uintptr_t values[] = {static_cast<std::uintptr_t>(-3), 0x1A,
                                     reinterpret_cast<std::uintptr_t>("port")};
    ASSERT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                            "%1!d! %2!04X!%t%3 100%% done%n%0tail", 0, 0, text, sizeof text,
                            reinterpret_cast<va_list*>(const_cast<std::uintptr_t*>(values))),
              24u);
    EXPECT_STREQ(text, "-3 001A\tport 100% done\r\n");

    // An insert's format is flags, width and precision with a conversion; a length modifier is
    // dropped, anything else (here a conversion that would write through the insert) refused.
    ASSERT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                            "%1!I64u!|%2!-6.3x!|", 0, 0, text, sizeof text,
                            reinterpret_cast<va_list*>(const_cast<std::uintptr_t*>(values))),
              18u);
    EXPECT_STREQ(text, "4294967293|01a   |");
    for (const char* refused : {"%1!n!", "%1!n%s!", "%1!%d!", "%1!*d!"}) {
        SCOPED_TRACE(refused);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, refused,
                                0, 0, text, sizeof text,
                                reinterpret_cast<va_list*>(const_cast<std::uintptr_t*>(values))),
                  0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// Formats `format` with the inserts as a variadic caller passes them.
DWORD FormatWithList(char* text, DWORD size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const DWORD length =
        FormatMessage(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, text, size, &arguments);
    va_end(arguments);
    return length;
}

TEST(FormatMessage, InsertsFromAVaList) {
    char text[64];
    // The inserts in another order than the arguments, one of them twice.
    ASSERT_EQ(FormatWithList(text, sizeof text, "%2 on COM%1!u!, %2 again", std::uintptr_t{3},
                             "no reply"),
              32u);
    EXPECT_STREQ(text, "no reply on COM3, no reply again");
}

// Every Win32 error that the layer declares has the system's text.
TEST(FormatMessage, EveryDeclaredErrorHasAText) {
    const DWORD declared[] = {
        ERROR_SUCCESS,
        ERROR_INVALID_FUNCTION,
        ERROR_FILE_NOT_FOUND,
        ERROR_PATH_NOT_FOUND,
        ERROR_TOO_MANY_OPEN_FILES,
        ERROR_ACCESS_DENIED,
        ERROR_INVALID_HANDLE,
        ERROR_NOT_ENOUGH_MEMORY,
        ERROR_INVALID_DATA,
        ERROR_OUTOFMEMORY,
        ERROR_NOT_READY,
        ERROR_BAD_LENGTH,
        ERROR_GEN_FAILURE,
        ERROR_SHARING_VIOLATION,
        ERROR_NOT_SUPPORTED,
        ERROR_BAD_NETPATH,
        ERROR_DEV_NOT_EXIST,
        ERROR_FILE_EXISTS,
        ERROR_INVALID_PARAMETER,
        ERROR_DISK_FULL,
        ERROR_NEGATIVE_SEEK,
        ERROR_BUSY_DRIVE,
        ERROR_DIR_NOT_EMPTY,
        ERROR_SEM_TIMEOUT,
        ERROR_CALL_NOT_IMPLEMENTED,
        ERROR_INSUFFICIENT_BUFFER,
        ERROR_INVALID_NAME,
        ERROR_MOD_NOT_FOUND,
        ERROR_PROC_NOT_FOUND,
        ERROR_BAD_PATHNAME,
        ERROR_BUSY,
        ERROR_ALREADY_EXISTS,
        ERROR_FILENAME_EXCED_RANGE,
        ERROR_MORE_DATA,
        ERROR_NO_MORE_ITEMS,
        ERROR_DIRECTORY,
        ERROR_MR_MID_NOT_FOUND,
        ERROR_OPERATION_ABORTED,
        ERROR_IO_INCOMPLETE,
        ERROR_IO_PENDING,
        ERROR_NOACCESS,
        ERROR_INVALID_FLAGS,
        ERROR_BADDB,
        ERROR_BADKEY,
        ERROR_CANTOPEN,
        ERROR_CANTREAD,
        ERROR_CANTWRITE,
        ERROR_REGISTRY_CORRUPT,
        ERROR_REGISTRY_IO_FAILED,
        ERROR_KEY_DELETED,
        ERROR_KEY_HAS_CHILDREN,
        ERROR_INVALID_SERVICE_CONTROL,
        ERROR_SERVICE_REQUEST_TIMEOUT,
        ERROR_SERVICE_DOES_NOT_EXIST,
        ERROR_SERVICE_NOT_ACTIVE,
        ERROR_DATABASE_DOES_NOT_EXIST,
        ERROR_SERVICE_MARKED_FOR_DELETE,
        ERROR_SERVICE_EXISTS,
        ERROR_DUPLICATE_SERVICE_NAME,
        ERROR_NO_UNICODE_TRANSLATION,
        ERROR_DLL_INIT_FAILED,
        ERROR_IO_DEVICE,
        ERROR_DEVICE_NOT_CONNECTED,
        ERROR_CANCELLED,
        ERROR_PRIVILEGE_NOT_HELD,
        ERROR_NOT_ALL_ASSIGNED,
        ERROR_UNKNOWN_REVISION,
        ERROR_INVALID_OWNER,
        ERROR_NO_SUCH_PRIVILEGE,
        ERROR_INVALID_ACL,
        ERROR_INVALID_SID,
        ERROR_INVALID_SECURITY_DESCR,
        ERROR_ALLOTTED_SPACE_EXCEEDED,
        ERROR_INVALID_WINDOW_HANDLE,
        ERROR_CLASS_ALREADY_EXISTS,
        ERROR_NO_SYSTEM_RESOURCES,
        ERROR_TIMEOUT,
        RPC_S_SERVER_UNAVAILABLE,
        ERROR_INVALID_USER_BUFFER,
        ERROR_RESOURCE_DATA_NOT_FOUND,
        ERROR_WMI_GUID_NOT_FOUND,
        ERROR_WMI_READ_ONLY,
        WAIT_TIMEOUT,
    };
    for (const DWORD code : declared) {
        char text[512];
        const DWORD length =
            FormatMessage(kFromSystem, nullptr, code, 0, text, sizeof text, nullptr);
        ASSERT_GT(length, 2u) << code;
        EXPECT_STREQ(text + length - 2, "\r\n") << code;
    }
}

// --- Kernel statuses as Win32 errors ---------------------------------------------------------

struct StatusCase {
    const char* name;
    std::uint32_t status;
    DWORD error;
};

// Every status the stand-ins and the drivers complete requests with, and what GetLastError then
// gives in user mode.
const StatusCase kStatusCases[] = {
    {"Success", 0x00000000, ERROR_SUCCESS},
    {"Timeout", 0x00000102, ERROR_TIMEOUT},
    {"Pending", 0x00000103, ERROR_IO_PENDING},
    {"BufferOverflow", 0x80000005, ERROR_MORE_DATA},
    {"DeviceBusy", 0x80000011, ERROR_BUSY},
    {"NoMoreEntries", 0x8000001A, ERROR_NO_MORE_ITEMS},
    {"Unsuccessful", 0xC0000001, ERROR_GEN_FAILURE},
    {"NotImplemented", 0xC0000002, ERROR_INVALID_FUNCTION},
    {"InvalidHandle", 0xC0000008, ERROR_INVALID_HANDLE},
    {"InvalidParameter", 0xC000000D, ERROR_INVALID_PARAMETER},
    {"NoSuchDevice", 0xC000000E, ERROR_FILE_NOT_FOUND},
    {"InvalidDeviceRequest", 0xC0000010, ERROR_INVALID_FUNCTION},
    {"MoreProcessingRequired", 0xC0000016, ERROR_MORE_DATA},
    {"NoMemory", 0xC0000017, ERROR_NOT_ENOUGH_MEMORY},
    {"AccessDenied", 0xC0000022, ERROR_ACCESS_DENIED},
    {"BufferTooSmall", 0xC0000023, ERROR_INSUFFICIENT_BUFFER},
    {"ObjectTypeMismatch", 0xC0000024, ERROR_INVALID_HANDLE},
    {"ObjectNameInvalid", 0xC0000033, ERROR_INVALID_NAME},
    {"ObjectNameNotFound", 0xC0000034, ERROR_FILE_NOT_FOUND},
    {"ObjectNameCollision", 0xC0000035, ERROR_ALREADY_EXISTS},
    {"ObjectPathNotFound", 0xC000003A, ERROR_PATH_NOT_FOUND},
    {"SharingViolation", 0xC0000043, ERROR_SHARING_VIOLATION},
    {"DeletePending", 0xC0000056, ERROR_ACCESS_DENIED},
    {"InsufficientResources", 0xC000009A, ERROR_NO_SYSTEM_RESOURCES},
    {"DeviceNotConnected", 0xC000009D, ERROR_DEVICE_NOT_CONNECTED},
    {"DeviceNotReady", 0xC00000A3, ERROR_NOT_READY},
    {"IoTimeout", 0xC00000B5, ERROR_SEM_TIMEOUT},
    {"NotSupported", 0xC00000BB, ERROR_NOT_SUPPORTED},
    {"Cancelled", 0xC0000120, ERROR_OPERATION_ABORTED},
    {"RegistryCorrupt", 0xC000014C, ERROR_REGISTRY_CORRUPT},
    {"RegistryIoFailed", 0xC000014D, ERROR_REGISTRY_IO_FAILED},
    {"KeyDeleted", 0xC000017C, ERROR_KEY_DELETED},
    {"IoDeviceError", 0xC0000185, ERROR_IO_DEVICE},
    {"InvalidBufferSize", 0xC0000206, ERROR_INVALID_USER_BUFFER},
    {"WmiGuidNotFound", 0xC0000295, ERROR_WMI_GUID_NOT_FOUND},
    {"WmiReadOnly", 0xC00002C6, ERROR_WMI_READ_ONLY},
    // The drivers' private results carry the customer bit and pass unchanged.
    {"SessionAlreadyOpen", 0xFFFF0001, 0xFFFF0001},
    {"NotTheSessionOwner", 0xFFFF0002, 0xFFFF0002},
    {"RawReadPending", 0xFFFF0003, 0xFFFF0003},
    {"EmptyInput", 0xFFFF0004, 0xFFFF0004},
    {"NoReply", 0xFFFF0005, 0xFFFF0005},
    {"PortWriteFailed", 0xFFFF0006, 0xFFFF0006},
    // A status of the Win32 facility gives its code; any other unknown one has no mapping.
    {"Win32FacilityError", 0xC0070005, ERROR_ACCESS_DENIED},
    {"Win32FacilityWarning", 0x800700EA, ERROR_MORE_DATA},
    {"UnknownError", 0xC0001234, ERROR_MR_MID_NOT_FOUND},
    {"UnknownWarning", 0x80001234, ERROR_MR_MID_NOT_FOUND},
};

TEST(NtStatus, RtlNtStatusToDosError) {
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RtlNtStatusToDosError(MakeNtStatus(c.status)), c.error);
    }
}

}  // namespace
}  // namespace win
