// GUID text, text encodings, name folding, record packing and status conversions.
#include <gtest/gtest.h>

#include "platform/base/byte_order.h"
#include "platform/base/guid.h"
#include "platform/base/status.h"
#include "platform/base/strings.h"

namespace qvx {
namespace {

// Lower-case hex and the form without braces both parse to the same value. The bad inputs are:
// empty, a missing closing brace, a non-hex digit, a wrong separator, and a trailing character.
TEST(Guid, FormatsAndParsesTheBracedForm) {
    const GUID mouse = {
        0x378DE44C, 0x56EF, 0x11D1, {0xBC, 0x8C, 0x00, 0xA0, 0xC9, 0x14, 0x05, 0xDD}};
    EXPECT_EQ(FormatGuid(mouse), "{378DE44C-56EF-11D1-BC8C-00A0C91405DD}");
    EXPECT_EQ(ParseGuid("{378de44c-56ef-11d1-bc8c-00a0c91405dd}"), mouse);
    EXPECT_EQ(ParseGuid("378DE44C-56EF-11D1-BC8C-00A0C91405DD"), mouse);
    for (const char* bad :
         {"", "{378DE44C-56EF-11D1-BC8C-00A0C91405DD", "{378DE44C-56EF-11D1-BC8C-00A0C91405DG}",
          "{378DE44C+56EF-11D1-BC8C-00A0C91405DD}", "{378DE44C-56EF-11D1-BC8C-00A0C91405DD}x"}) {
        EXPECT_FALSE(ParseGuid(bad).has_value()) << bad;
    }
    const auto bytes = GuidBytes(mouse);
    EXPECT_EQ(bytes[0], 0x4C);  // Data1 little-endian
    // Data2 is also stored low byte first, right after the four bytes of Data1.
    EXPECT_EQ(bytes[4], 0xEF);
    // The 16 bytes convert back to an equal GUID, so the byte form loses nothing.
    EXPECT_EQ(GuidFromBytes(bytes), mouse);
}

TEST(Strings, ConvertBetweenEncodings) {
    // The round trip covers ASCII and multi-byte sequences of several lengths and must give back
    // the identical bytes.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("COM1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")),
              "COM1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
    // The byte 0xFF is never valid in UTF-8, so it becomes one U+FFFD while its neighbours pass
    // through unchanged.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFD"
              u"b");
    EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");  // euro sign, e acute
    // The last three-byte character has no Windows-1252 byte, so it turns into a single '?' rather
    // than three.
    EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC\xC3\xA9\xE4\xB8\xAD"), "\x80\xE9?");
}

TEST(Strings, FoldCaseMakesNamesThatDifferOnlyInCaseEqual) {
    EXPECT_TRUE(EqualsNoCase("HorizontaloffsetOn", "HorizontalOffsetOn"));
    EXPECT_TRUE(EqualsNoCase("BaudRate", "Baudrate"));
    // Folding reaches past ASCII: two-byte Latin-1 letters compare equal across case.
    EXPECT_TRUE(EqualsNoCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));  // été / ÉTÉ
    EXPECT_FALSE(EqualsNoCase("Flip_X", "Flip_Y"));
    // Folding goes to upper case, so the folded form is what callers can store or compare byte for
    // byte.
    EXPECT_EQ(FoldCase("Left"), "LEFT");
}

TEST(Records, PackFieldsInBothByteOrders) {
    RecordWriter w;
    // text("QvxTch", 8) writes six characters and pads with two zero bytes to the fixed width of
    // 8. le32(0x00010000) comes out as 00 00 01 00.
    w.le32(0x00010000).le16(0x1234).be16(0x1234).be32(0xA1B2C3D4).text("QvxTch", 8);
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0x12,
                                                0x34, 0xA1, 0xB2, 0xC3, 0xD4, 'Q',  'v',
                                                'x',  'T',  'c',  'h',  0,    0};
    EXPECT_EQ(w.data(), expected);
    RecordReader r(expected);
    EXPECT_EQ(r.le32(), 0x00010000u);
    EXPECT_EQ(r.le16(), 0x1234);
    EXPECT_EQ(r.be16(), 0x1234);
    EXPECT_EQ(r.be32(), 0xA1B2C3D4u);
    // After 12 bytes have been read, skipping 8 lands exactly on the end of the 20 bytes, which is
    // not yet an overrun.
    r.skip(8);
    EXPECT_FALSE(r.overrun());
    // A read past the end gives zero and sets the overrun flag instead of failing.
    EXPECT_EQ(r.le32(), 0u);  // past the end
    EXPECT_TRUE(r.overrun());
}

TEST(Status, ValuesAndConversions) {
    EXPECT_EQ(static_cast<std::uint32_t>(STATUS_CANCELLED), 0xC0000120u);
    EXPECT_EQ(static_cast<std::uint32_t>(STATUS_INVALID_BUFFER_SIZE), 0xC0000206u);
    EXPECT_FALSE(NT_SUCCESS(STATUS_QVX_PRIVATE_5));
    // A pending status still counts as success.
    EXPECT_TRUE(NT_SUCCESS(STATUS_PENDING));
    EXPECT_EQ(Win32ErrorFromNtStatus(STATUS_CANCELLED), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(Win32ErrorFromNtStatus(STATUS_INVALID_BUFFER_SIZE), 1784u);
    EXPECT_EQ(Win32ErrorFromNtStatus(STATUS_QVX_PRIVATE_2), 0xFFFF0002u);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(NtStatusName(STATUS_IO_TIMEOUT), "STATUS_IO_TIMEOUT");
    // A code with no known name is printed as its hex value.
    EXPECT_EQ(NtStatusName(MakeNtStatus(0xC0001234)), "0xC0001234");
}

}  // namespace
}  // namespace qvx
