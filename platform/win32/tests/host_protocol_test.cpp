// The host link's frames: each message type comes back as it went, one frame is laid out byte
// by byte, and every kind of malformed frame is refused with its own result.
#include "platform/win32/host_protocol.h"
#include "platform/win32/host_window_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace win::host_link {
namespace {

Message Make(MessageType type) {
    Message m;
    m.type = type;
    m.request_id = 0x01020304;
    m.thread_id = 0x40;
    return m;
}

struct RoundTripCase {
    std::string name;
    Message message;
};

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    Message hello = Make(MessageType::kHello);
    hello.pid = 4321;
    cases.push_back({"hello", hello});
    Message hello_reply = Make(MessageType::kHelloReply);
    hello_reply.text = "win2000";
    cases.push_back({"hello_reply", hello_reply});
    Message open = Make(MessageType::kOpen);
    open.name = u"\\\\.\\QvxTch0";
    open.access = 0xC0000000;
    open.share = 3;
    cases.push_back({"open", open});
    Message open_reply = Make(MessageType::kOpenReply);
    open_reply.status = STATUS_SUCCESS;
    open_reply.device = 0x1122334455667788;
    cases.push_back({"open_reply", open_reply});
    Message control = Make(MessageType::kDeviceControl);
    control.device = 7;
    control.code = 0x1A20C4;
    control.length = 8;
    control.bytes = {1, 2, 3};
    cases.push_back({"device_control", control});
    Message control_reply = Make(MessageType::kDeviceControlReply);
    control_reply.status = STATUS_INVALID_PARAMETER;
    control_reply.information = 8;
    control_reply.bytes = {5, 0, 50, 0, 1, 0, 2, 0};
    cases.push_back({"device_control_reply", control_reply});
    Message read = Make(MessageType::kRead);
    read.device = 9;
    read.length = kMaxTransferSize;
    cases.push_back({"read", read});
    Message read_reply = Make(MessageType::kReadReply);
    read_reply.information = 2;
    read_reply.bytes = {0xAA, 0xBB};
    cases.push_back({"read_reply", read_reply});
    Message write = Make(MessageType::kWrite);
    write.device = 9;
    write.bytes = {0x01, 0x02};
    cases.push_back({"write", write});
    Message write_reply = Make(MessageType::kWriteReply);
    write_reply.information = 2;
    cases.push_back({"write_reply", write_reply});
    Message close = Make(MessageType::kClose);
    close.device = 9;
    cases.push_back({"close", close});
    Message close_reply = Make(MessageType::kCloseReply);
    close_reply.status = STATUS_INVALID_HANDLE;
    cases.push_back({"close_reply", close_reply});
    Message cancel = Make(MessageType::kCancel);
    cancel.device = 0x0102030405060708;
    cases.push_back({"cancel", cancel});
    Message cancel_reply = Make(MessageType::kCancelReply);
    cancel_reply.status = STATUS_INVALID_HANDLE;
    cases.push_back({"cancel_reply", cancel_reply});
    Message query = Make(MessageType::kQuery);
    query.kind = static_cast<std::uint32_t>(QueryKind::kSetDisplays);
    query.bytes = {1, 2, 3, 4};
    cases.push_back({"query", query});
    Message query_reply = Make(MessageType::kQueryReply);
    query_reply.status = STATUS_INVALID_PARAMETER;
    query_reply.text = "no primary monitor";
    query_reply.bytes = {9};
    cases.push_back({"query_reply", query_reply});
    Message subscribe = Make(MessageType::kSubscribe);
    subscribe.kind = kEventDeviceHandle | kEventDisplayChange;
    subscribe.device = 12;
    cases.push_back({"subscribe", subscribe});
    Message subscribe_reply = Make(MessageType::kSubscribeReply);
    subscribe_reply.status = STATUS_SUCCESS;
    cases.push_back({"subscribe_reply", subscribe_reply});
    Message event = Make(MessageType::kEvent);
    event.kind = kEventInterfaceArrival;
    event.device = 12;
    event.text = "\\\\?\\ROOT#QVX#0000#{guid}";
    event.bytes = std::vector<std::uint8_t>(16, 0x5A);
    cases.push_back({"event", event});
    Message event_reply = Make(MessageType::kEventReply);
    event_reply.status = STATUS_UNSUCCESSFUL;
    cases.push_back({"event_reply", event_reply});
    Message window = Make(MessageType::kWindow);
    window.kind = static_cast<std::uint32_t>(WindowRequest::kSend);
    window.window = 0x01000002;
    window.message = 0x0010;
    window.wparam = 0xFFFFFFFFFFFFFFFF;
    window.lparam = -2;
    window.timeout_ms = 0xFFFFFFFF;
    window.flags = kWindowRaised;
    window.bytes = {7, 8};
    cases.push_back({"window", window});
    Message window_reply = Make(MessageType::kWindowReply);
    window_reply.status = STATUS_INVALID_HANDLE;
    window_reply.result = -1;
    window_reply.bytes = {1};
    cases.push_back({"window_reply", window_reply});
    Message delivery = Make(MessageType::kWindowDelivery);
    delivery.window = 0x01000004;
    delivery.message = 1125;
    delivery.wparam = 1;
    delivery.lparam = 0x7FFFFFFFFFFFFFFF;
    cases.push_back({"window_delivery", delivery});
    Message answer = Make(MessageType::kWindowAnswer);
    answer.result = -0x123456789;
    cases.push_back({"window_answer", answer});
    return cases;
}

TEST(HostProtocol, EveryMessageTypeDecodesAsItWasEncoded) {
    for (const RoundTripCase& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> frame;
        ASSERT_EQ(EncodeFrame(c.message, &frame), EncodeResult::kEncoded);
        // A second frame behind the first is left for the next call.
        std::vector<std::uint8_t> two = frame;
        two.insert(two.end(), frame.begin(), frame.end());
        Message decoded;
        std::size_t consumed = 0;
        ASSERT_EQ(DecodeFrame(two, &decoded, &consumed), DecodeResult::kDecoded);
        EXPECT_EQ(consumed, frame.size());
        EXPECT_EQ(decoded, c.message);
    }
}

TEST(HostProtocol, AnOpenFrameIsLaidOutLittleEndian) {
    Message open = Make(MessageType::kOpen);
    open.access = 0x80000000;
    open.share = 1;
    open.name = u"A\u00e9";
    std::vector<std::uint8_t> frame;
    ASSERT_EQ(EncodeFrame(open, &frame), EncodeResult::kEncoded);
    const std::vector<std::uint8_t> expected = {
        28,   0,    0,    0,     // body length: 12 header + 4 + 4 + 4 + 2 * 2
        2,    0,                 // version 2
        3,    0,                 // type: open
        0x04, 0x03, 0x02, 0x01,  // request id
        0x40, 0,    0,    0,     // thread id
        0,    0,    0,    0x80,  // access GENERIC_READ
        1,    0,    0,    0,     // share FILE_SHARE_READ
        2,    0,    0,    0,     // two UTF-16 units
        'A',  0,    0xE9, 0x00,  // "A", U+00E9
    };
    EXPECT_EQ(frame, expected);
}

std::vector<std::uint8_t> Body(std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(body.size()),
                                       static_cast<std::uint8_t>(body.size() >> 8), 0, 0};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

struct MalformedCase {
    std::string name;
    std::vector<std::uint8_t> frame;
    DecodeResult result;
};

TEST(HostProtocol, MalformedFramesAreRefusedByKind) {
    const std::vector<MalformedCase> cases = {
        {"length_not_whole", {12, 0, 0}, DecodeResult::kIncomplete},
        {"body_not_whole", {12, 0, 0, 0, 1, 0, 11, 0}, DecodeResult::kIncomplete},
        // 1 MiB + 1: refused from the length alone, before the body arrives.
        {"oversized", {0x01, 0x00, 0x10, 0x00}, DecodeResult::kOversized},
        {"header_cut", Body({2, 0, 11, 0, 1, 0, 0, 0}), DecodeResult::kTruncated},
        // close: device u64 missing its last byte
        {"field_cut", Body({2, 0, 11, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}),
         DecodeResult::kTruncated},
        // write: says 5 bytes, carries 2
        {"byte_count_lies",
         Body({2, 0, 9, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0xAA, 0xBB}),
         DecodeResult::kTruncated},
        // open: says 0x80000000 UTF-16 units (an overflow when doubled in 32 bits)
        {"name_length_lies", Body({2, 0, 3,    0, 1, 0, 0, 0, 4, 0, 0,    0,   0,
                                   0, 0, 0x80, 1, 0, 0, 0, 0, 0, 0, 0x80, 'A', 0}),
         DecodeResult::kTruncated},
        // close with one byte too many
        {"trailing", Body({2, 0, 11, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xFF}),
         DecodeResult::kTrailing},
        {"unknown_type", Body({2, 0, 25, 0, 1, 0, 0, 0, 4, 0, 0, 0}), DecodeResult::kUnknownType},
        {"type_zero", Body({2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}), DecodeResult::kUnknownType},
        {"close_of_version_1", Body({1, 0, 11, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}),
         DecodeResult::kBadVersion},
        // read of kMaxTransferSize + 1 bytes (0x000FFFC1)
        {"read_longer_than_a_reply",
         Body({2, 0, 7, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xC1, 0xFF, 0x0F, 0}),
         DecodeResult::kBadLength},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Message decoded;
        decoded.pid = 77;
        std::size_t consumed = 99;
        EXPECT_EQ(DecodeFrame(c.frame, &decoded, &consumed), c.result);
        // Nothing is handed out for a frame that is not whole and sound.
        EXPECT_EQ(decoded.pid, 77u);
        EXPECT_EQ(consumed, 99u);
    }
}

TEST(HostProtocol, AHelloOfAnotherVersionDecodesSoThatItCanBeRefused) {
    // version 3, hello, pid 300, and a field this version does not know
    const std::vector<std::uint8_t> frame =
        Body({3, 0, 1, 0, 5, 0, 0, 0, 8, 0, 0, 0, 0x2C, 0x01, 0, 0, 0xEE, 0xEE});
    Message decoded;
    std::size_t consumed = 0;
    ASSERT_EQ(DecodeFrame(frame, &decoded, &consumed), DecodeResult::kDecoded);
    EXPECT_EQ(decoded.version, 3);
    EXPECT_EQ(decoded.type, MessageType::kHello);
    EXPECT_EQ(decoded.request_id, 5u);
    EXPECT_EQ(decoded.pid, 300u);
    EXPECT_EQ(consumed, frame.size());
}

TEST(HostProtocol, AMessageLargerThanAFrameIsNotEncoded) {
    Message write = Make(MessageType::kWrite);
    write.bytes.resize(kMaxBodySize);
    std::vector<std::uint8_t> frame;
    EXPECT_EQ(EncodeFrame(write, &frame), EncodeResult::kTooLarge);
}

TEST(HostWindowRecord, RecordsRoundTripAndALyingRecordIsRefused) {
    WindowRecord monitor;
    monitor.handle = 0x01000002;
    monitor.process_id = 700;
    monitor.thread_id = 701;
    monitor.style = 0x80000000;
    monitor.ex_style = 0x00000088;
    monitor.left = -1920;
    monitor.top = 0;
    monitor.right = -1860;
    monitor.bottom = 65;
    monitor.flags = kRecordTopmost;
    monitor.class_name = "QVXPopupToolClass";
    monitor.title = "QVXLeftRightTool1";
    WindowRecord hidden;
    hidden.handle = 0x01000004;
    hidden.class_name = "QVXPointwatchClass";
    hidden.title = "QVXPointwatch";
    const std::vector<WindowRecord> records = {monitor, hidden};
    const std::vector<std::uint8_t> bytes = EncodeWindowRecords(records);
    // count, then the first record: its fixed part, class name and title
    ASSERT_EQ(bytes.size(), 4u + (40 + 4 + 17 + 4 + 17) + (40 + 4 + 18 + 4 + 13));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 24, bytes.begin() + 28),
              (std::vector<std::uint8_t>{0x80, 0xF8, 0xFF, 0xFF}));  // left -1920
    std::vector<WindowRecord> decoded;
    ASSERT_TRUE(DecodeWindowRecords(bytes, &decoded));
    EXPECT_EQ(decoded, records);

    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> trailing = bytes;
    trailing.push_back(0);
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    std::vector<std::uint8_t> count_lies = bytes;
    count_lies[0] = 3;
    std::vector<std::uint8_t> huge_count = {0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<std::uint8_t> long_title = EncodeWindowRecords(
        std::vector<WindowRecord>{{.class_name = "C", .title = std::string(1025, 'x')}});
    for (const Bad& bad :
         {Bad{"trailing", trailing}, Bad{"cut", cut}, Bad{"count_lies", count_lies},
          Bad{"huge_count", huge_count}, Bad{"long_title", long_title}, Bad{"empty", {}}}) {
        SCOPED_TRACE(bad.name);
        std::vector<WindowRecord> untouched = {hidden};
        EXPECT_FALSE(DecodeWindowRecords(bad.bytes, &untouched));
        EXPECT_EQ(untouched, std::vector<WindowRecord>{hidden});
    }
}

}  // namespace
}  // namespace win::host_link
