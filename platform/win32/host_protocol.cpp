// Encoding and decoding of the host link's frames.
#include "platform/win32/host_protocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace win::host_link {
namespace {

// Writer appends fixed-width little-endian fields to the caller's vector and never fails. It holds
// a reference to that vector, so the vector must outlive the Writer.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>* out) : out_(*out) {}
    void U16(std::uint16_t value) { Little(value, 2); }
    void U32(std::uint32_t value) { Little(value, 4); }
    void U64(std::uint64_t value) { Little(value, 8); }
    // A byte field is a u32 count followed by the raw bytes. An empty span writes only the four
    // zero bytes of its count.
    void Bytes(std::span<const std::uint8_t> bytes) {
        U32(static_cast<std::uint32_t>(bytes.size()));
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void Text(std::string_view text) {
        Bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // The count here is in UTF-16 units, not bytes, and each unit is written as a little-endian
    // u16. For example, u"AB" becomes 02 00 00 00 41 00 42 00.
    void Name(std::u16string_view name) {
        U32(static_cast<std::uint32_t>(name.size()));
        for (char16_t unit : name)
            U16(static_cast<std::uint16_t>(unit));
    }

  private:
    // The low byte goes first. For example, U32(0x12345678) appends 78 56 34 12.
    void Little(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t>& out_;
};

// Reads fields from a body; any read past its end makes it fail, and later reads give zeros.
class Reader {
  public:
    // The Reader only views the body through a span, so the buffer it came from must stay alive
    // and unchanged while the Reader is in use.
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
    std::uint16_t U16() { return static_cast<std::uint16_t>(Little(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
    std::uint64_t U64() { return Little(8); }
    // The count is checked against what is left before anything is copied. A count larger than the
    // remaining body sets the failure flag and yields an empty vector, so a forged length never
    // reads past the body.
    std::vector<std::uint8_t> Bytes() {
        const std::uint32_t count = U32();
        if (!Has(count)) return {};
        std::vector<std::uint8_t> bytes(body_.begin() + at_, body_.begin() + at_ + count);
        at_ += count;
        return bytes;
    }
    std::string Text() {
        const std::vector<std::uint8_t> bytes = Bytes();
        return {bytes.begin(), bytes.end()};
    }
    std::u16string Name() {
        const std::uint32_t units = U32();
        // The check is done in 64 bits so that a count near 2^32 cannot overflow when doubled.
        // Once it passes, every U16 in the loop below has room to read.
        if (!Has(std::uint64_t{units} * 2)) return {};
        std::u16string name;
        for (std::uint32_t i = 0; i < units; ++i)
            name.push_back(static_cast<char16_t>(U16()));
        return name;
    }
    bool failed() const { return failed_; }
    bool at_end() const { return at_ == body_.size(); }

  private:
    // The subtraction cannot wrap, because at_ advances only after a check has passed, so at_
    // never exceeds the body's size. The failure flag stays set once set, and every later check
    // then fails.
    bool Has(std::uint64_t count) {
        if (failed_ || count > body_.size() - at_) failed_ = true;
        return !failed_;
    }
    std::uint64_t Little(int size) {
        if (!Has(static_cast<std::uint64_t>(size))) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t{body_[at_ + i]} << (8 * i);
        at_ += static_cast<std::size_t>(size);
        return value;
    }
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// The order of fields for each type must match DecodeFields exactly, because neither side writes
// tags. A new MessageType needs a case in both switches. The signed lparam and result travel as
// the u64 bit pattern.
void EncodeFields(const Message& m, Writer& w) {
    switch (m.type) {
        case MessageType::kHello:
            w.U32(m.pid);
            return;
        case MessageType::kHelloReply:
            w.U32(m.status);
            w.Text(m.text);
            return;
        case MessageType::kOpen:
            w.U32(m.access);
            w.U32(m.share);
            w.Name(m.name);
            return;
        case MessageType::kOpenReply:
            w.U32(m.status);
            w.U64(m.device);
            return;
        case MessageType::kDeviceControl:
            w.U64(m.device);
            w.U32(m.code);
            w.U32(m.length);
            w.Bytes(m.bytes);
            return;
        case MessageType::kDeviceControlReply:
        case MessageType::kReadReply:
            w.U32(m.status);
            w.U32(m.information);
            w.Bytes(m.bytes);
            return;
        case MessageType::kRead:
            w.U64(m.device);
            w.U32(m.length);
            return;
        case MessageType::kWrite:
            w.U64(m.device);
            w.Bytes(m.bytes);
            return;
        case MessageType::kWriteReply:
            w.U32(m.status);
            w.U32(m.information);
            return;
        case MessageType::kClose:
            w.U64(m.device);
            return;
        case MessageType::kCloseReply:
        case MessageType::kCancelReply:
        case MessageType::kSubscribeReply:
        case MessageType::kEventReply:
            w.U32(m.status);
            return;
        case MessageType::kCancel:
            w.U64(m.device);
            return;
        case MessageType::kQuery:
            w.U32(m.kind);
            w.Bytes(m.bytes);
            return;
        case MessageType::kQueryReply:
            w.U32(m.status);
            w.Text(m.text);
            w.Bytes(m.bytes);
            return;
        case MessageType::kSubscribe:
            w.U32(m.kind);
            w.U64(m.device);
            return;
        case MessageType::kEvent:
            w.U32(m.kind);
            w.U64(m.device);
            w.Text(m.text);
            w.Bytes(m.bytes);
            return;
        case MessageType::kWindow:
            w.U32(m.kind);
            w.U32(m.window);
            w.U32(m.message);
            w.U64(m.wparam);
            // The cast keeps the two's-complement bits, and decoding casts them back. So an lparam
            // of -1 goes out as eight 0xFF bytes and comes back as -1.
            w.U64(static_cast<std::uint64_t>(m.lparam));
            w.U32(m.timeout_ms);
            w.U32(m.flags);
            w.Bytes(m.bytes);
            return;
        case MessageType::kWindowReply:
            w.U32(m.status);
            w.U64(static_cast<std::uint64_t>(m.result));
            w.Bytes(m.bytes);
            return;
        case MessageType::kWindowDelivery:
            w.U32(m.window);
            w.U32(m.message);
            w.U64(m.wparam);
            w.U64(static_cast<std::uint64_t>(m.lparam));
            return;
        case MessageType::kWindowAnswer:
            w.U64(static_cast<std::uint64_t>(m.result));
            return;
    }
}

// False for a type this version does not have.
bool DecodeFields(Reader& r, Message* m) {
    // This switch only reads the fields; it does not look at r.failed(). The caller checks for
    // truncation after it returns.
    switch (m->type) {
        case MessageType::kHello:
            m->pid = r.U32();
            return true;
        case MessageType::kHelloReply:
            m->status = r.U32();
            m->text = r.Text();
            return true;
        case MessageType::kOpen:
            m->access = r.U32();
            m->share = r.U32();
            m->name = r.Name();
            return true;
        case MessageType::kOpenReply:
            m->status = r.U32();
            m->device = r.U64();
            return true;
        case MessageType::kDeviceControl:
            m->device = r.U64();
            m->code = r.U32();
            m->length = r.U32();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kDeviceControlReply:
        case MessageType::kReadReply:
            m->status = r.U32();
            m->information = r.U32();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kRead:
            m->device = r.U64();
            m->length = r.U32();
            return true;
        case MessageType::kWrite:
            m->device = r.U64();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kWriteReply:
            m->status = r.U32();
            m->information = r.U32();
            return true;
        case MessageType::kClose:
            m->device = r.U64();
            return true;
        case MessageType::kCloseReply:
        case MessageType::kCancelReply:
        case MessageType::kSubscribeReply:
        case MessageType::kEventReply:
            m->status = r.U32();
            return true;
        case MessageType::kCancel:
            m->device = r.U64();
            return true;
        case MessageType::kQuery:
            m->kind = r.U32();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kQueryReply:
            m->status = r.U32();
            m->text = r.Text();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kSubscribe:
            m->kind = r.U32();
            m->device = r.U64();
            return true;
        case MessageType::kEvent:
            m->kind = r.U32();
            m->device = r.U64();
            m->text = r.Text();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kWindow:
            m->kind = r.U32();
            m->window = r.U32();
            m->message = r.U32();
            m->wparam = r.U64();
            m->lparam = static_cast<std::int64_t>(r.U64());
            m->timeout_ms = r.U32();
            m->flags = r.U32();
            m->bytes = r.Bytes();
            return true;
        case MessageType::kWindowReply:
            m->status = r.U32();
            m->result = static_cast<std::int64_t>(r.U64());
            m->bytes = r.Bytes();
            return true;
        case MessageType::kWindowDelivery:
            m->window = r.U32();
            m->message = r.U32();
            m->wparam = r.U64();
            m->lparam = static_cast<std::int64_t>(r.U64());
            return true;
        case MessageType::kWindowAnswer:
            m->result = static_cast<std::int64_t>(r.U64());
            return true;
    }
    return false;
}

// The span must hold at least four bytes. Both callers check kLengthSize first.
std::uint32_t LittleU32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

// Requests have odd numbers and their replies the next even number (kHello 1, kHelloReply 2). Any
// other value is classed by its parity alone.
bool IsReply(MessageType type) {
    return static_cast<std::uint16_t>(type) % 2 == 0;
}

// The buffer is cleared, then given four zero bytes that are patched with the body's length at the
// end. For example, a close has a 12-byte header plus an 8-byte device, so the frame is 24 bytes
// and starts 14 00 00 00. On kTooLarge the prefix stays zero and the frame must not be sent.
EncodeResult EncodeFrame(const Message& message, std::vector<std::uint8_t>* frame) {
    frame->clear();
    Writer w(frame);
    w.U32(0);  // the body's length, filled in below
    w.U16(message.version);
    w.U16(static_cast<std::uint16_t>(message.type));
    w.U32(message.request_id);
    w.U32(message.thread_id);
    EncodeFields(message, w);
    const std::size_t body = frame->size() - kLengthSize;
    if (body > kMaxBodySize) return EncodeResult::kTooLarge;
    for (std::size_t i = 0; i < kLengthSize; ++i)
        (*frame)[i] = static_cast<std::uint8_t>(body >> (8 * i));
    return EncodeResult::kEncoded;
}

DecodeResult DecodeFrame(std::span<const std::uint8_t> buffer, Message* message,
                         std::size_t* consumed) {
    // The checks run in a set order: the prefix, the size limit, whether the whole body is there,
    // the header, the version, the fields, then leftover bytes and transfer lengths.
    if (buffer.size() < kLengthSize) return DecodeResult::kIncomplete;
    const std::uint32_t body_size = LittleU32(buffer);
    // The limit is checked before waiting for the rest of the body. A claimed length of gigabytes
    // is therefore refused at once instead of being buffered.
    if (body_size > kMaxBodySize) return DecodeResult::kOversized;
    if (buffer.size() - kLengthSize < body_size) return DecodeResult::kIncomplete;
    Reader r(buffer.subspan(kLengthSize, body_size));
    Message m;
    m.version = r.U16();
    m.type = static_cast<MessageType>(r.U16());
    m.request_id = r.U32();
    m.thread_id = r.U32();
    // A body shorter than the 12-byte header fails here, before its type is trusted.
    if (r.failed()) return DecodeResult::kTruncated;
    const bool hello = m.type == MessageType::kHello;
    // The version is checked before the fields, since another version may lay them out
    // differently.
    if (!hello && m.version != kProtocolVersion) return DecodeResult::kBadVersion;
    if (!DecodeFields(r, &m)) return DecodeResult::kUnknownType;
    if (r.failed()) return DecodeResult::kTruncated;
    // A hello of another version may say more; its header and pid are all the refusal needs.
    if (!r.at_end() && !(hello && m.version != kProtocolVersion)) return DecodeResult::kTrailing;
    // A read or device control whose requested length is larger than this could not be answered
    // within one reply frame, so it is refused here.
    if ((m.type == MessageType::kDeviceControl || m.type == MessageType::kRead) &&
        m.length > kMaxTransferSize) {
        return DecodeResult::kBadLength;
    }
    *message = std::move(m);
    *consumed = kLengthSize + body_size;
    return DecodeResult::kDecoded;
}

// These names are for log lines. A value outside the enum gives "?".
std::string_view DecodeResultName(DecodeResult result) {
    switch (result) {
        case DecodeResult::kDecoded:
            return "decoded";
        case DecodeResult::kIncomplete:
            return "incomplete";
        case DecodeResult::kOversized:
            return "oversized frame";
        case DecodeResult::kTruncated:
            return "truncated body";
        case DecodeResult::kTrailing:
            return "bytes after the body's fields";
        case DecodeResult::kUnknownType:
            return "unknown message type";
        case DecodeResult::kBadVersion:
            return "request of another protocol version";
        case DecodeResult::kBadLength:
            return "requested length larger than a reply";
    }
    return "?";
}

// A short send is followed by a send of the rest. For example, if a 100-byte frame sends 60, the
// next call sends the remaining 40. EINTR retries. A return of 0 or any other error gives false.
// MSG_NOSIGNAL makes a closed peer show up as an error rather than a SIGPIPE.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

// Unread bytes move to the front first. For example, with read_from_ 30 and filled_ 50, 20 bytes
// move and filled_ becomes 20. Each call makes a single recv, so a frame larger than what one recv
// returns needs repeated calls until WholeFrameUnread is true.
bool FrameReader::Receive(int fd) {
    constexpr std::size_t kChunk = 65536;
    if (read_from_ > 0) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(read_from_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
        filled_ -= read_from_;
        read_from_ = 0;
    }
    // The buffer only grows, to keep at least 64 KiB free after the data, and it is never shrunk.
    // A steady reader therefore stops resizing after its first frames.
    if (buffer_.size() - filled_ < kChunk) buffer_.resize(filled_ + kChunk);
    ssize_t got = -1;
    do {
        got = ::recv(fd, buffer_.data() + filled_, buffer_.size() - filled_, 0);
    } while (got < 0 && errno == EINTR);
    // recv returning 0 means the peer shut the stream down in order. Like an error, it ends the
    // link with false.
    if (got <= 0) return false;
    filled_ += static_cast<std::size_t>(got);
    return true;
}

// This is true once the 4-byte prefix and that many body bytes are unread. For example, 10 unread
// bytes with a length of 6 gives true. It applies no kMaxBodySize bound; DecodeFrame refuses an
// oversized length without waiting.
bool FrameReader::WholeFrameUnread() const {
    const std::span<const std::uint8_t> left = unread();
    if (left.size() < kLengthSize) return false;
    return left.size() - kLengthSize >= LittleU32(left);
}

}  // namespace win::host_link
