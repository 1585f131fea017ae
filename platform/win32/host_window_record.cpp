// Encoding and decoding of the window records of the host link.
#include "platform/win32/host_window_record.h"

namespace win::host_link {
namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    Put(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool U32(std::uint32_t* value) {
        if (bytes_.size() - at_ < 4) return false;
        *value = 0;
        for (int i = 0; i < 4; ++i)
            *value |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
        at_ += 4;
        return true;
    }
    bool I32(std::int32_t* value) {
        std::uint32_t raw = 0;
        if (!U32(&raw)) return false;
        *value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool Text(std::size_t limit, std::string* text) {
        std::uint32_t length = 0;
        if (!U32(&length) || length > limit || bytes_.size() - at_ < length) return false;
        text->assign(bytes_.begin() + at_, bytes_.begin() + at_ + length);
        at_ += length;
        return true;
    }
    bool at_end() const { return at_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The fixed part of a record and its two lengths: the least a record takes.
constexpr std::size_t kLeastRecordSize = 10 * 4 + 2 * 4;

}  // namespace

std::vector<std::uint8_t> EncodeWindowRecords(std::span<const WindowRecord> records) {
    std::vector<std::uint8_t> out;
    Put(out, static_cast<std::uint32_t>(records.size()));
    for (const WindowRecord& r : records) {
        for (std::uint32_t value : {r.handle, r.process_id, r.thread_id, r.style, r.ex_style})
            Put(out, value);
        for (std::int32_t value : {r.left, r.top, r.right, r.bottom})
            Put(out, static_cast<std::uint32_t>(value));
        Put(out, r.flags);
        PutText(out, r.class_name);
        PutText(out, r.title);
    }
    return out;
}

bool DecodeWindowRecords(std::span<const std::uint8_t> bytes, std::vector<WindowRecord>* records) {
    Cursor cursor(bytes);
    std::uint32_t count = 0;
    if (!cursor.U32(&count) || count > bytes.size() / kLeastRecordSize) return false;
    std::vector<WindowRecord> decoded(count);
    for (WindowRecord& r : decoded) {
        const bool whole = cursor.U32(&r.handle) && cursor.U32(&r.process_id) &&
                           cursor.U32(&r.thread_id) && cursor.U32(&r.style) &&
                           cursor.U32(&r.ex_style) && cursor.I32(&r.left) && cursor.I32(&r.top) &&
                           cursor.I32(&r.right) && cursor.I32(&r.bottom) && cursor.U32(&r.flags) &&
                           cursor.Text(kMaxRecordClassName, &r.class_name) &&
                           cursor.Text(kMaxRecordTitle, &r.title);
        if (!whole) return false;
    }
    if (!cursor.at_end()) return false;
    *records = std::move(decoded);
    return true;
}

}  // namespace win::host_link
