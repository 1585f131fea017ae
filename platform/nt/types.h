// The kernel's basic types as drivers see them: integer widths, IRQL, large integers, counted
// UTF-16 strings, doubly linked list entries, and the access and share bits of an open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/guid.h"
#include "platform/base/status.h"

namespace nt {

using UCHAR = std::uint8_t;
using CCHAR = std::int8_t;
using CSHORT = std::int16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using BOOLEAN = std::uint8_t;
using WCHAR = char16_t;
using PVOID = void*;
using KIRQL = std::uint8_t;
using ACCESS_MASK = std::uint32_t;
using DEVICE_TYPE = ULONG;
using KPROCESSOR_MODE = CCHAR;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// Interrupt request levels that the drivers meet: threads run at passive level; deferred
// procedure calls, completion routines called from them and spin-lock holders at dispatch level.
inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;

inline constexpr KPROCESSOR_MODE KernelMode = 0;
inline constexpr KPROCESSOR_MODE UserMode = 1;

union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

// A counted UTF-16 string; Length and MaximumLength are in bytes. The buffer is not owned.
struct UNICODE_STRING {
    USHORT Length = 0;
    USHORT MaximumLength = 0;
    WCHAR* Buffer = nullptr;
};

void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);
// The characters of a counted string.
std::u16string_view View(const UNICODE_STRING& s);
// Decimal (or with base 16, 8, 2, or a 0x/0o/0b prefix when base is 0) text to an unsigned
// 32-bit value, as the platform reads numbers kept as text; leading blanks and a sign are allowed.
NTSTATUS RtlUnicodeStringToInteger(const UNICODE_STRING* string, ULONG base, ULONG* value);

struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};

inline void InitializeListHead(LIST_ENTRY* head) {
    head->Flink = head->Blink = head;
}
inline bool IsListEmpty(const LIST_ENTRY* head) {
    return head->Flink == head;
}
inline void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    entry->Flink = head;
    entry->Blink = head->Blink;
    head->Blink->Flink = entry;
    head->Blink = entry;
}
inline void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    entry->Flink = head->Flink;
    entry->Blink = head;
    head->Flink->Blink = entry;
    head->Flink = entry;
}
inline bool RemoveEntryList(LIST_ENTRY* entry) {
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
    return entry->Flink == entry->Blink;
}
inline LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
    LIST_ENTRY* entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}
// The record that holds a list entry (or any member) at the given field.
#define CONTAINING_RECORD(address, type, field) \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// Access rights and share modes of an open.
inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;
inline constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
inline constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
inline constexpr ULONG FILE_SHARE_READ = 0x1;
inline constexpr ULONG FILE_SHARE_WRITE = 0x2;

}  // namespace nt
