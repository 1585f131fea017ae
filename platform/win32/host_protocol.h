// The messages between a user program and qvxhost over the host's Unix socket: the one
// definition of their layout, used by the client connection and the host's server alike.
//
// A frame is a 4-byte body length, then the body. Every field is fixed-width little-endian.
// The body starts with a header: version (u16), type (u16), request id (u32), client thread id
// (u32). A reply carries the request id and thread id of its request; replies may come in any
// order. After the header, by type:
//
//   hello               pid u32
//   hello reply         status u32, text length u32, text bytes (the host's flavour name, or
//                       why it refuses the version)
//   open                access u32, share u32, name length u32 (UTF-16 units), name UTF-16LE
//   open reply          status u32, device u64
//   device control      device u64, code u32, output length u32, input length u32, input bytes
//   device control reply status u32, information u32, byte count u32, bytes (the output up to
//                       information, and only for a status that is not an error)
//   read                device u64, length u32
//   read reply          status u32, information u32, byte count u32, bytes
//   write               device u64, byte count u32, bytes
//   write reply         status u32, information u32
//   close               device u64
//   close reply         status u32
//   cancel              device u64 (cancels the device's requests under way, as CancelIo)
//   cancel reply        status u32
//   query               kind u32 (QueryKind), bytes (the query's argument)
//   query reply         status u32, text length u32, text bytes (what went wrong, or a line for
//                       people), byte count u32, bytes (the answer's record)
//   subscribe           kind u32 (EventKind bits wanted; 0 stops), device u64 (with
//                       kEventDeviceHandle: the device whose removal steps are wanted; with
//                       kind 0: the device whose removal steps are no longer wanted)
//   subscribe reply     status u32
//   event               kind u32 (one EventKind), device u64, text length u32, text bytes
//                       (a device interface's name), byte count u32, bytes (the event's record)
//   event reply         status u32 (to a query-remove: a success lets the removal go on)
//   window              kind u32 (WindowRequest), window u32, message u32, wparam u64,
//                       lparam i64, timeout u32 (milliseconds; INFINITE: none), flags u32
//                       (WindowFlags), byte count u32, bytes (a published window's record)
//   window reply        status u32, result i64 (the receiver's answer to a sent message, or
//                       a handle block's first number), byte count u32, bytes (window records)
//   window delivery     window u32, message u32, wparam u64, lparam i64: a message to one of
//                       the client's windows, numbered by the host in the request id field
//                       (0: posted, no answer) with thread id 0
//   window answer       result i64: the window procedure's result for the delivery of that
//                       number
//
// Requests go from client to host and each gets one reply. Events and window deliveries go from
// host to client unasked, numbered by the host in the request id field with thread id 0; the
// client answers each event with an event reply, and each sent window delivery with a window
// answer, of the same number.
//
// Decoding checks every length against the frame: a frame whose lengths disagree with its size
// is refused, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace win::host_link {

inline constexpr std::uint16_t kProtocolVersion = 2;
// The largest body a frame may carry; a device control's output and a read's length must fit a
// reply, so they are bounded by it too.
inline constexpr std::uint32_t kMaxBodySize = 1u << 20;
inline constexpr std::size_t kLengthSize = 4;
inline constexpr std::size_t kHeaderSize = 12;
// Room for a reply's own fields beside its bytes.
inline constexpr std::uint32_t kMaxTransferSize = kMaxBodySize - 64;

enum class MessageType : std::uint16_t {
    kHello = 1,
    kHelloReply = 2,
    kOpen = 3,
    kOpenReply = 4,
    kDeviceControl = 5,
    kDeviceControlReply = 6,
    kRead = 7,
    kReadReply = 8,
    kWrite = 9,
    kWriteReply = 10,
    kClose = 11,
    kCloseReply = 12,
    kCancel = 13,
    kCancelReply = 14,
    kQuery = 15,
    kQueryReply = 16,
    kSubscribe = 17,
    kSubscribeReply = 18,
    kEvent = 19,
    kEventReply = 20,
    kWindow = 21,
    kWindowReply = 22,
    kWindowDelivery = 23,
    kWindowAnswer = 24,
};

// What a window request asks of the host's broker of windows across programs.
enum class WindowRequest : std::uint32_t {
    kAllocateBlock = 1,  // reply: result = the first number of a block of window handles
    kPublish = 2,        // bytes: the window's record; flags: kWindowRaised when it went on top
    kWithdraw = 3,       // window
    kList = 4,           // reply: bytes = the records of every published window, top first
    kSend = 5,           // window, message, wparam, lparam, timeout; reply: result
    kPost = 6,           // window, message, wparam, lparam
};
enum WindowFlags : std::uint32_t {
    kWindowRaised = 1u << 0,
};

// What a query asks the host for.
enum class QueryKind : std::uint32_t {
    kDevices = 1,      // the devices, their interfaces and who holds them (text)
    kWmi = 2,          // the WMI data blocks of the machine's drivers (text)
    kDisplays = 3,     // the display layout (bytes: its record)
    kSetDisplays = 4,  // argument: a display layout record to take on
};

// What a client may subscribe to, as bits; an event carries one of them.
enum EventKind : std::uint32_t {
    kEventDisplayChange = 1u << 0,     // the display layout changed (bytes: its record)
    kEventInterfaceArrival = 1u << 1,  // a device interface was enabled (text: its name,
                                       // bytes: its class GUID, 16 bytes)
    kEventInterfaceRemoval = 1u << 2,  // a device interface was disabled (as arrival)
    kEventDeviceHandle = 1u << 3,      // subscribe: the device's removal steps; an event
                                       // carries kEventQueryRemove/kEventRemoveComplete/
                                       // kEventRemoveCancelled with the device's number
    kEventQueryRemove = 1u << 4,       // the device is about to be removed: answered
                                       // before the driver is asked (close the handle)
    kEventRemoveComplete = 1u << 5,
    kEventRemoveCancelled = 1u << 6,
};

// One message of any type; each type uses the fields its layout above names.
struct Message {
    std::uint16_t version = kProtocolVersion;
    MessageType type = MessageType::kHello;
    std::uint32_t request_id = 0;
    std::uint32_t thread_id = 0;

    NTSTATUS status = STATUS_SUCCESS;  // replies
    std::uint32_t pid = 0;             // hello
    std::string text;                  // hello, query and event replies
    std::uint32_t access = 0;          // open
    std::uint32_t share = 0;           // open
    std::u16string name;               // open
    std::uint64_t device = 0;          // open reply, and the requests on a device
    std::uint32_t code = 0;            // device control
    std::uint32_t length = 0;          // device control's output length, read's length
    std::uint32_t information = 0;     // device control, read and write replies
    std::uint32_t kind = 0;            // query, subscribe and event
    std::vector<std::uint8_t> bytes;   // input, output, data read or written, records
    std::uint32_t window = 0;          // window request and delivery
    std::uint32_t message = 0;         // window request and delivery
    std::uint64_t wparam = 0;          // window request and delivery
    std::int64_t lparam = 0;           // window request and delivery
    std::uint32_t timeout_ms = 0;      // window request
    std::uint32_t flags = 0;           // window request
    std::int64_t result = 0;           // window reply and answer

    bool operator==(const Message&) const = default;
};

// The whole frame (length and body). Fails only for a message that does not fit a frame.
enum class EncodeResult { kEncoded, kTooLarge };
EncodeResult EncodeFrame(const Message& message, std::vector<std::uint8_t>* frame);

enum class DecodeResult {
    kDecoded,      // one frame decoded; `consumed` says how many bytes it took
    kIncomplete,   // the buffer holds only the start of a frame: read more
    kOversized,    // the length says more than kMaxBodySize
    kTruncated,    // the body is shorter than its type's fields or one of its lengths
    kTrailing,     // the body has bytes after its type's fields
    kUnknownType,  // a type this version does not have
    kBadVersion,   // a request of another version than kProtocolVersion (hello excepted)
    kBadLength,    // a requested output or read length larger than a reply can carry
};
// Decodes the first frame of `buffer`. Hello is decoded whatever its version, so that the host
// can answer a client of another version with a refusal it can read.
DecodeResult DecodeFrame(std::span<const std::uint8_t> buffer, Message* message,
                         std::size_t* consumed);
std::string_view DecodeResultName(DecodeResult result);

bool IsReply(MessageType type);

// An error status (severity bits 11): a buffered request copies no output back for one.
inline bool IsErrorStatus(NTSTATUS status) {
    return (static_cast<std::uint32_t>(status) >> 30) == 3;
}

// Sends every byte of a frame on a stream socket (without SIGPIPE); false when the peer is gone.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);

// What one end of the link has received and not yet decoded. Its buffer keeps its size (only
// the received part is data), so that no read clears memory.
class FrameReader {
  public:
    // One recv after what is buffered; false when the peer has gone (or the socket failed).
    bool Receive(int fd);
    // The bytes received and not yet taken.
    std::span<const std::uint8_t> unread() const {
        return {buffer_.data() + read_from_, filled_ - read_from_};
    }
    // The first `count` unread bytes were decoded.
    void Take(std::size_t count) { read_from_ += count; }
    // Whether a whole frame (its length, then that many bytes) is unread.
    bool WholeFrameUnread() const;

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t read_from_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace win::host_link
