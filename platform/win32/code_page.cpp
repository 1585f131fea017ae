// Code pages 1252, 437 and UTF-8: the conversions to and from UTF-16 and what GetCPInfo reports.
#include "platform/win32/code_page.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/strings.h"
#include "platform/win32/last_error.h"

namespace win {
namespace {

enum class Page { kWindows1252, kOem437, kUtf8 };

constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kOemCodePage = 437;
constexpr char kDefaultChar = '?';
constexpr char16_t kReplacement = 0xFFFD;

std::optional<Page> Resolve(UINT code_page) {
    switch (code_page) {
        case CP_ACP:
        case CP_THREAD_ACP:
        case kAnsiCodePage:
            return Page::kWindows1252;
        case CP_OEMCP:
        case kOemCodePage:
            return Page::kOem437;
        case CP_UTF8:
            return Page::kUtf8;
        default:
            return std::nullopt;
    }
}

// Code page 437 bytes 0x80..0xFF; bytes below 0x80 are ASCII and the control characters.
constexpr std::array<char16_t, 128> k437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

char16_t SingleByteToWide(Page page, unsigned char byte) {
    if (byte < 0x80) return byte;
    if (page == Page::kOem437) return k437High[byte - 0x80];
    return byte < 0xA0 ? qvx::kWindows1252High[byte - 0x80] : byte;
}

// The byte that stands for the code unit in a single-byte page, or nothing.
std::optional<unsigned char> WideToSingleByte(Page page, char16_t unit) {
    if (unit < 0x80) return static_cast<unsigned char>(unit);
    if (page == Page::kWindows1252 && unit >= 0xA0 && unit <= 0xFF) {
        return static_cast<unsigned char>(unit);
    }
    const char16_t* table = page == Page::kOem437 ? k437High.data() : qvx::kWindows1252High.data();
    const std::size_t size = page == Page::kOem437 ? k437High.size() : qvx::kWindows1252High.size();
    for (std::size_t k = 0; k < size; ++k) {
        if (table[k] == unit) return static_cast<unsigned char>(0x80 + k);
    }
    return std::nullopt;
}

// One step of UTF-8 decoding: a code point and the bytes it took, or an invalid part of
// `length` bytes (the longest start of a well-formed sequence, at least one byte), which the
// platform replaces by one U+FFFD.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

Utf8Step DecodeUtf8(const unsigned char* s, std::size_t n) {
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return {b0, 1, true};
    int extra = 0;
    unsigned char low = 0x80;  // the range of the second byte, which depends on the first
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if (static_cast<std::size_t>(k) >= n) return {0, static_cast<std::size_t>(k), false};
        const unsigned char b = s[k];
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {0, static_cast<std::size_t>(k), false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, static_cast<std::size_t>(extra) + 1, true};
}

void AppendUtf16(char32_t cp, std::u16string& out) {
    if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

using qvx::AppendUtf8;

// Decodes the input; false when it holds invalid UTF-8 and the caller asked to be told.
bool DecodeMultiByte(Page page, bool strict, const unsigned char* in, std::size_t length,
                     std::u16string& out) {
    if (page != Page::kUtf8) {
        for (std::size_t i = 0; i < length; ++i)
            out += SingleByteToWide(page, in[i]);
        return true;
    }
    for (std::size_t i = 0; i < length;) {
        const Utf8Step step = DecodeUtf8(in + i, length - i);
        if (!step.valid && strict) return false;
        AppendUtf16(step.valid ? step.code_point : kReplacement, out);
        i += step.length;
    }
    return true;
}

// Encodes the input; false when it holds an unpaired surrogate and the caller asked to be told.
bool EncodeUtf8(bool strict, const char16_t* in, std::size_t length, std::string& out) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = in[i];
        const bool lead = cp >= 0xD800 && cp <= 0xDBFF;
        if (lead && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = kReplacement;
        }
        AppendUtf8(cp, out);
    }
    return true;
}

// Hands the converted text to the caller by the platform's rules: a size of 0 asks for the size
// needed; a buffer that is too small gets what fits and the call fails.
template <typename Char>
int Deliver(const std::basic_string<Char>& text, Char* out, int out_count) {
    const int needed = static_cast<int>(text.size());
    if (out_count == 0) return needed;
    if (needed > out_count) {
        std::memcpy(out, text.data(), sizeof(Char) * static_cast<std::size_t>(out_count));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.data(), sizeof(Char) * text.size());
    return needed;
}

std::size_t WideLength(const WCHAR* text) {
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

}  // namespace

UINT GetACP() {
    return kAnsiCodePage;
}

UINT GetOEMCP() {
    return kOemCodePage;
}

BOOL IsValidCodePage(UINT code_page) {
    // The platform answers for installed code pages by number only, not for CP_ACP and its kin.
    return code_page == kAnsiCodePage || code_page == kOemCodePage || code_page == CP_UTF8;
}

BOOL GetCPInfo(UINT code_page, CPINFO* cp_info) {
    const std::optional<Page> page = Resolve(code_page);
    if (!page || cp_info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *cp_info = CPINFO{};
    cp_info->MaxCharSize = *page == Page::kUtf8 ? 4 : 1;
    cp_info->DefaultChar[0] = static_cast<BYTE>(kDefaultChar);
    return TRUE;
}

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* multi_byte, int multi_byte_count,
                        WCHAR* wide, int wide_count) {
    if (multi_byte == nullptr || multi_byte_count == 0 || multi_byte_count < -1 || wide_count < 0 ||
        (wide_count > 0 && wide == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<Page> page = Resolve(code_page);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD allowed = *page == Page::kUtf8
                              ? MB_ERR_INVALID_CHARS
                              : MB_PRECOMPOSED | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if ((flags & ~allowed) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const std::size_t length = multi_byte_count == -1 ? std::strlen(multi_byte) + 1
                                                      : static_cast<std::size_t>(multi_byte_count);
    std::u16string text;
    if (!DecodeMultiByte(*page, (flags & MB_ERR_INVALID_CHARS) != 0,
                         reinterpret_cast<const unsigned char*>(multi_byte), length, text)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return Deliver(text, wide, wide_count);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* wide, int wide_count,
                        char* multi_byte, int multi_byte_count, const char* default_char,
                        BOOL* used_default_char) {
    if (wide == nullptr || wide_count == 0 || wide_count < -1 || multi_byte_count < 0 ||
        (multi_byte_count > 0 && multi_byte == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<Page> page = Resolve(code_page);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD allowed = *page == Page::kUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    if ((flags & ~allowed) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const std::size_t length =
        wide_count == -1 ? WideLength(wide) + 1 : static_cast<std::size_t>(wide_count);
    std::string text;
    if (*page == Page::kUtf8) {
        if (default_char != nullptr || used_default_char != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (!EncodeUtf8((flags & WC_ERR_INVALID_CHARS) != 0, wide, length, text)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        return Deliver(text, multi_byte, multi_byte_count);
    }
    // Each UTF-16 code unit is one character here: a surrogate pair becomes two default chars.
    const char fallback = default_char != nullptr ? default_char[0] : kDefaultChar;
    bool used_default = false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::optional<unsigned char> byte = WideToSingleByte(*page, wide[i]);
        used_default = used_default || !byte;
        text += byte ? static_cast<char>(*byte) : fallback;
    }
    const int result = Deliver(text, multi_byte, multi_byte_count);
    if (result != 0 && used_default_char != nullptr) *used_default_char = used_default;
    return result;
}

}  // namespace win
