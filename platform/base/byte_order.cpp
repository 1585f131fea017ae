// Record writer and reader.
#include "platform/base/byte_order.h"

namespace qvx {

// Writes the low size bytes of v, and higher bits are dropped. For v = 0x1234 and size 2,
// big-endian shifts by 8 then 0 and gives 12 34, while little-endian gives 34 12.
RecordWriter& RecordWriter::put(std::uint32_t v, int size, bool big_endian) {
    for (int i = 0; i < size; ++i) {
        const int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
        bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return *this;
}

// Writes exactly size bytes with at least one trailing zero. "abcdef" with size 4 gives "abc\0",
// "ab" with size 4 gives "ab\0\0", and size 0 writes nothing.
RecordWriter& RecordWriter::text(std::string_view s, std::size_t size) {
    if (size == 0) return *this;
    const std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.insert(bytes_.end(), size - n, 0);
    return *this;
}

const std::uint8_t* RecordReader::take(std::size_t n) {
    // Comparing against the remaining length avoids overflowing pos_ + n. Once overrun, every
    // later read fails, even one that would fit.
    if (overrun_ || bytes_.size() - pos_ < n) {
        overrun_ = true;
        return nullptr;
    }
    const std::uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
}

std::uint8_t RecordReader::u8() {
    const auto* p = take(1);
    return p ? *p : 0;
}
std::uint16_t RecordReader::le16() {
    const auto* p = take(2);
    return p ? LoadLe16(p) : 0;
}
std::uint32_t RecordReader::le32() {
    const auto* p = take(4);
    return p ? LoadLe32(p) : 0;
}
std::uint16_t RecordReader::be16() {
    const auto* p = take(2);
    return p ? LoadBe16(p) : 0;
}
std::uint32_t RecordReader::be32() {
    const auto* p = take(4);
    return p ? LoadBe32(p) : 0;
}
void RecordReader::skip(std::size_t n) {
    // Skipping past the end also marks the reader as overrun.
    take(n);
}

}  // namespace qvx
