// Little- and big-endian packing of the fixed-width fields of records that cross a boundary
// (control-code buffers, controller blocks, USB requests), independent of the host's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qvx {

inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t LoadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Appends fields to a record in order; the record's layout is the order of the calls.
class RecordWriter {
  public:
    RecordWriter& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    RecordWriter& le16(std::uint16_t v) { return put(v, 2, false); }
    RecordWriter& le32(std::uint32_t v) { return put(v, 4, false); }
    RecordWriter& be16(std::uint16_t v) { return put(v, 2, true); }
    RecordWriter& be32(std::uint32_t v) { return put(v, 4, true); }
    // A fixed-size text field: the text cut to size - 1 bytes, zero-padded.
    RecordWriter& text(std::string_view s, std::size_t size);
    RecordWriter& bytes(std::span<const std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<std::uint8_t>& data() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    RecordWriter& put(std::uint32_t v, int size, bool big_endian);
    std::vector<std::uint8_t> bytes_;
};

// Reads fields of a record in order. Reading past the end yields zeros and marks the reader
// as overrun, so that a short buffer is one check after the reads, not one per field.
class RecordReader {
  public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t u8();
    std::uint16_t le16();
    std::uint32_t le32();
    std::uint16_t be16();
    std::uint32_t be32();
    void skip(std::size_t n);
    bool overrun() const { return overrun_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

  private:
    const std::uint8_t* take(std::size_t n);
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool overrun_ = false;
};

}  // namespace qvx
