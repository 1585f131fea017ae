// Decoder byte rules: report framing, resynchronisation, reply capture and read sizing.
#include "engine/decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>
#include "engine/tests/named_case.h"

namespace engine {
namespace {

using testing::PrintTo;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Turns one push result into a short string. Outcome::none maps to the empty string, so push_all
// drops it.
std::string describe(const Decoder::Step& step) {
    switch (step.outcome) {
        case Decoder::Outcome::none:
            return "";
        case Decoder::Outcome::report:
            return "report " + std::to_string(step.report.point.x) + " " +
                   std::to_string(step.report.point.y) +
                   (step.report.touching ? " touch" : " lift") + " kind" +
                   std::to_string(step.report.kind);
        case Decoder::Outcome::diagnostic:
            return "diag " + std::to_string(static_cast<int>(step.diagnostic));
        case Decoder::Outcome::reply_complete:
            return "reply";
    }
    return "?";
}

// Feeds the bytes one at a time and keeps, in order, only the steps that produced something.
std::vector<std::string> push_all(Decoder& decoder, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> out;
    for (const std::uint8_t b : bytes) {
        const std::string s = describe(decoder.push(b));
        if (!s.empty()) out.push_back(s);
    }
    return out;
}

std::vector<std::uint8_t> repeat(std::uint8_t byte, int count) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(count), byte);
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// index_after is the decoder's position in the current frame after the last byte, and skip_after
// is the number of bytes still to be skipped.
struct FramingCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> expected;
    std::uint32_t index_after;
    std::uint32_t skip_after;
};

class DecoderFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(DecoderFraming, PassesOnReportsAndDiagnostics) {
    const FramingCase& c = GetParam();
    Decoder decoder;
    EXPECT_THAT(push_all(decoder, c.bytes), ElementsAreArray(c.expected));
    EXPECT_EQ(decoder.index(), c.index_after);
    EXPECT_EQ(decoder.skip_count(), c.skip_after);
}

// Headers 0xC0 and 0xE0 start touch reports, and 0x80 and 0xA0 start lift-offs. Each coordinate is
// two 7-bit bytes, low first, shifted right by 3. For example, 0x00 then 0x08 gives 8 * 128 =
// 1024, and 1024 >> 3 = 128.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DecoderFraming,
    ::testing::Values(
        // Touch report X = Y = 0x0400 >> 3 = 128, passed on when the next header arrives;
        // the lift-off report right after its fifth byte.
        FramingCase{"TouchAtNextHeaderLiftOffAtOnce",
                    {0xC0, 0x00, 0x08, 0x00, 0x08, 0x80, 0x00, 0x08, 0x00, 0x08},
                    {"report 128 128 touch kind1", "report 128 128 lift kind1"},
                    0,
                    0},
        // Status bit 5 set: kind flag 0.
        FramingCase{"KindBitSetGivesKindZero",
                    {0xE0, 0x00, 0x08, 0x00, 0x08, 0xA0, 0x00, 0x08, 0x00, 0x08},
                    {"report 128 128 touch kind0", "report 128 128 lift kind0"},
                    0,
                    0},
        // X14 = 0x7F + 128 * 0x7F = 16383 -> 2047; Y14 = 7 -> 0.
        FramingCase{"CoordinateLimits",
                    {0xC0, 0x7F, 0x7F, 0x07, 0x00, 0x80, 0, 0, 0, 0},
                    {"report 2047 0 touch kind1", "report 0 0 lift kind1"},
                    0,
                    0},
        // Six bytes, then a header: dropped with diagnostic 5; the header starts a report.
        FramingCase{
            "SixByteReportDropped", {0xC0, 0x00, 0x08, 0x00, 0x08, 0x00, 0xC0}, {"diag 5"}, 1, 0},
        FramingCase{"ShortReportDropped", {0xC0, 0x00, 0x08, 0xC0}, {"diag 5"}, 1, 0},
        FramingCase{"ShortLiftOffDropped", {0x80, 0x00, 0x08, 0x00, 0xC0}, {"diag 5"}, 1, 0},
        // Complete touch report held, waiting for the next header.
        FramingCase{"CompleteTouchReportHeld", {0xC0, 1, 2, 3, 4}, {}, 5, 0},
        // A byte after a lift-off report is outside any report.
        FramingCase{"ByteAfterLiftOffIsStray",
                    {0x80, 0x00, 0x08, 0x00, 0x08, 0x05},
                    {"report 128 128 lift kind1", "diag 4"},
                    0,
                    0},
        // A stray byte is dropped alone: the header right after it starts a report.
        FramingCase{"StrayByteNoSkip", {0x05, 0xC0}, {"diag 4"}, 1, 0},
        // 0x01 with no command waiting: the next 50 bytes are dropped...
        FramingCase{"StartByteWithoutCommandSkipsFifty",
                    join({{0x01}, repeat(0x41, 50), {0x05}}),
                    {"diag 2", "diag 4"},
                    0,
                    0},
        FramingCase{"SkipCountsDown", join({{0x01}, repeat(0x41, 49)}), {"diag 2"}, 0, 1},
        // ... or fewer, up to and including a carriage return.
        FramingCase{"SkipEndsAtCarriageReturn",
                    {0x01, 0x41, 0xC0, 0x0D, 0x05},
                    {"diag 2", "diag 4"},
                    0,
                    0}),
    [](const auto& p) { return std::string(p.param.name); });

// After a touch header, surplus bytes advance the index until kIndexLimit caps it. The next
// lift-off header then drops the overlong report with diagnostic 5.
TEST(DecoderSurplus, IndexCountsSurplusBytesUpToItsBound) {
    Decoder decoder;
    push_all(decoder, join({{0xC0}, repeat(0x00, 300)}));
    EXPECT_EQ(decoder.index(), Decoder::kIndexLimit);
    EXPECT_EQ(decoder.bytes_wanted(), 0u);
    EXPECT_THAT(push_all(decoder, {0x80}), ElementsAre("diag 5"));
}

struct WantedCase {
    const char* name;
    bool armed;
    std::vector<std::uint8_t> bytes;
    std::uint32_t wanted;
};

class DecoderBytesWanted : public ::testing::TestWithParam<WantedCase> {};

// Idle wants 5, and a report in progress wants 5 minus the bytes it has so far. A complete or
// overlong report wants 0. A started reply wants 1 at a time, and a finished one returns to 5.
TEST_P(DecoderBytesWanted, FollowsTheFrameInProgress) {
    const WantedCase& c = GetParam();
    Decoder decoder;
    std::array<std::uint8_t, 16> reply{};
    if (c.armed) decoder.capture().arm(reply, 1000);
    push_all(decoder, c.bytes);
    EXPECT_EQ(decoder.bytes_wanted(), c.wanted);
}

INSTANTIATE_TEST_SUITE_P(
    States, DecoderBytesWanted,
    ::testing::Values(WantedCase{"Idle", false, {}, 5}, WantedCase{"AfterHeader", false, {0xC0}, 4},
                      WantedCase{"FourBytesIn", false, {0xC0, 1, 2, 3}, 1},
                      WantedCase{"CompleteReportHeld", false, {0xC0, 1, 2, 3, 4}, 0},
                      WantedCase{"SurplusBytes", false, {0xC0, 1, 2, 3, 4, 5, 6}, 0},
                      WantedCase{"ArmedReplyNotStarted", true, {}, 5},
                      WantedCase{"ReplyStarted", true, {0x01}, 1},
                      WantedCase{"ReplyComplete", true, {0x01, 0x30, 0x0D}, 5}),
    [](const auto& p) { return std::string(p.param.name); });

// Arming zero-fills the buffer, so the stored reply is followed by zeros. Completion ends the
// capture with the result complete.
TEST(DecoderReply, CompleteReplyIsStoredWithZeroBehind) {
    Decoder decoder;
    std::array<std::uint8_t, 10> reply;
    reply.fill(0xEE);
    decoder.capture().arm(reply, 1000);
    EXPECT_EQ(reply[5], 0) << "arming clears the buffer";
    EXPECT_THAT(push_all(decoder, {0x01, 0x30, 0x0D}), ElementsAre("reply"));
    EXPECT_FALSE(decoder.capture().active());
    EXPECT_EQ(decoder.capture().result(), ReplyResult::complete);
    EXPECT_THAT(decoder.capture().reply(), ElementsAre(0x01, 0x30, 0x0D));
    EXPECT_THAT(reply, ElementsAre(0x01, 0x30, 0x0D, 0, 0, 0, 0, 0, 0, 0));
}

// Once 0x01 has started a reply, report headers and even another 0x01 are stored as text. Only CR
// ends it.
TEST(DecoderReply, EveryByteIsReplyTextUntilCarriageReturn) {
    Decoder decoder;
    std::array<std::uint8_t, 10> reply{};
    decoder.capture().arm(reply, 1000);
    EXPECT_THAT(push_all(decoder, {0x01, 0xC0, 0x01, 0x05, 0x0D}), ElementsAre("reply"));
    EXPECT_THAT(decoder.capture().reply(), ElementsAre(0x01, 0xC0, 0x01, 0x05, 0x0D));
}

// Before 0x01, the armed capture does not claim bytes, so reports still decode and the capture
// stays active.
TEST(DecoderReply, TouchReportsStillDecodeWhileReplyNotStarted) {
    Decoder decoder;
    std::array<std::uint8_t, 10> reply{};
    decoder.capture().arm(reply, 1000);
    EXPECT_THAT(push_all(decoder, {0x80, 0x00, 0x08, 0x00, 0x08}),
                ElementsAre("report 128 128 lift kind1"));
    EXPECT_TRUE(decoder.capture().active());
}

struct OverflowCase {
    const char* name;
    std::size_t buffer_size;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> expected;
    std::vector<std::uint8_t> stored;
};

class DecoderReplyOverflow : public ::testing::TestWithParam<OverflowCase> {};

// The buffer holds size - 1 reply bytes; the next one gives diagnostic 3 and skip 50, and the
// capture stays armed so that the wait runs out.
TEST_P(DecoderReplyOverflow, DiagnosesAndSkips) {
    const OverflowCase& c = GetParam();
    Decoder decoder;
    std::vector<std::uint8_t> reply(c.buffer_size);
    decoder.capture().arm(reply, 1000);
    EXPECT_THAT(push_all(decoder, c.bytes), ElementsAreArray(c.expected));
    EXPECT_TRUE(decoder.capture().active());
    EXPECT_EQ(decoder.skip_count(), Decoder::kSkipAfterError);
    // A buffer of size 0 or 1 cannot take even the start byte, so nothing is stored.
    EXPECT_THAT(decoder.capture().reply(), ElementsAreArray(c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, DecoderReplyOverflow,
    ::testing::Values(
        OverflowCase{"FourByteBuffer", 4, {0x01, 'A', 'B', 'C'}, {"diag 3"}, {0x01, 'A', 'B'}},
        OverflowCase{"CarriageReturnFindsNoRoom", 3, {0x01, '0', 0x0D}, {"diag 3"}, {0x01, '0'}},
        OverflowCase{"OneByteBufferHasNoRoomForStart", 1, {0x01}, {"diag 3"}, {}},
        OverflowCase{"EmptyBufferHasNoRoomForStart", 0, {0x01}, {"diag 3"}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// reset clears the partial report, the partial reply and the skip count, but the armed capture
// survives it.
TEST(DecoderReset, DropsPartialReportReplyAndSkipButKeepsCapture) {
    Decoder decoder;
    std::array<std::uint8_t, 10> reply{};
    decoder.capture().arm(reply, 1000);
    push_all(decoder, {0x01, 'A'});
    decoder.reset();
    EXPECT_EQ(decoder.capture().length(), 0u);
    EXPECT_TRUE(decoder.capture().active());
    // The reply starts afresh at the next start byte.
    EXPECT_THAT(push_all(decoder, {0x01, '0', 0x0D}), ElementsAre("reply"));

    // The capture completed above, so this 0x01 starts a 50-byte skip, which reset clears.
    push_all(decoder, {0x01});  // no command waits: skip 50
    decoder.reset();
    EXPECT_EQ(decoder.skip_count(), 0u);
    push_all(decoder, {0xC0, 0x00});
    decoder.reset();
    EXPECT_EQ(decoder.index(), 0u);
    EXPECT_THAT(push_all(decoder, {0x80, 0x00, 0x08, 0x00, 0x08}),
                ElementsAre("report 128 128 lift kind1"));
}

}  // namespace
}  // namespace engine
