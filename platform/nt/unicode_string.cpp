// Counted strings and numbers kept as text.
#include <string>

#include "platform/nt/types.h"

namespace nt {

// Points at the source without copying it. Length excludes the NUL and MaximumLength includes it,
// so u"abc" gives 6 and 8. A null source gives an empty string.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source) {
    if (source == nullptr) {
        *destination = UNICODE_STRING{};
        return;
    }
    const std::size_t length = std::char_traits<char16_t>::length(source);
    destination->Buffer = const_cast<WCHAR*>(source);
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(destination->Length + sizeof(WCHAR));
}

std::u16string_view View(const UNICODE_STRING& s) {
    if (s.Buffer == nullptr) return {};
    // Converts the byte length to characters; an odd byte count drops the last byte.
    return std::u16string_view(s.Buffer, s.Length / sizeof(WCHAR));
}

namespace {

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    // 99 exceeds every allowed base, so any non-digit ends the number.
    return 99;
}

}  // namespace

NTSTATUS RtlUnicodeStringToInteger(const UNICODE_STRING* string, ULONG base, ULONG* value) {
    std::u16string_view text = View(*string);
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    // A leading minus is applied at the end by wrapping modulo 2^32, so "-1" yields 0xFFFFFFFF.
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    // Prefixes count only when base is 0: "0x1F" gives 31, while "012" stays decimal 12. Only
    // lowercase prefix letters are recognized.
    if (base == 0) {
        base = 10;
        if (text.size() >= 2 && text[0] == u'0') {
            const char16_t prefix = text[1];
            if (prefix == u'x') base = 16;
            if (prefix == u'o') base = 8;
            if (prefix == u'b') base = 2;
            if (base != 10) text.remove_prefix(2);
        }
    } else if (base != 2 && base != 8 && base != 10 && base != 16) {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG result = 0;
    for (char16_t c : text) {
        const int digit = DigitValue(c);
        // Parsing stops at the first character that is not a digit in the base and still succeeds.
        // "12ab" in base 10 gives 12, and empty text gives 0.
        if (digit >= static_cast<int>(base)) break;
        result = result * base + static_cast<ULONG>(digit);
    }
    *value = negative ? static_cast<ULONG>(0u - result) : result;
    return STATUS_SUCCESS;
}

}  // namespace nt
