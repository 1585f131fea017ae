// Text conversions between the encodings the system meets: UTF-8 (Linux), UTF-16 (the platform's
// wide strings) and the ANSI code page (Windows-1252, the narrow strings of the system's code).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qvx {

// Invalid UTF-8 sequences become U+FFFD; unpaired surrogates in UTF-16 likewise.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The UTF-16 code units of the Windows-1252 bytes 0x80..0x9F (the bytes from 0xA0 are Latin-1).
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same value, both ways, as the platform's conversion has them.
extern const std::array<char16_t, 32> kWindows1252High;

// Appends the UTF-8 bytes of one code point.
void AppendUtf8(char32_t code_point, std::string& out);

// Windows-1252 <-> UTF-8. Characters that the code page cannot hold become '?', as the
// platform's best-fit-free conversion does.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// A form of a name in which two names that the platform treats as equal without regard to
// letter case are byte-for-byte equal (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic are
// folded to upper case, as the registry and the object manager compare names).
std::string FoldCase(std::string_view utf8);
bool EqualsNoCase(std::string_view a, std::string_view b);

// "05 00 32 00": lower-case pairs with a space between.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace qvx
