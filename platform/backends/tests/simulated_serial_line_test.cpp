// The simulated line on the virtual clock, against a device that records what reaches it: the
// time each character takes in both directions, the formats each end is told, purges, closing,
// and the formats a port accepts.
#include "platform/backends/simulated_serial_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace qvx::backends {
namespace {

using std::chrono::nanoseconds;

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Heard {
    nanoseconds at;
    char byte;
    LineFormat format;
};

// Records each character with the time it arrived and the host's format it was sent at.
class RecordingDevice final : public LineDevice {
  public:
    explicit RecordingDevice(Clock& clock) : clock_(clock) {}
    std::string name() const override { return "recording device"; }
    void receive(std::span<const std::uint8_t> bytes, const LineFormat& sent_at) override {
        clock_.update([&] {
            for (const std::uint8_t b : bytes)
                heard.push_back({clock_.now(), static_cast<char>(b), sent_at});
        });
    }
    void attach(LineDeviceSink* sink) override { sink_ = sink; }

    LineDeviceSink* sink_ = nullptr;
    std::vector<Heard> heard;  // guarded by the clock's lock

  private:
    Clock& clock_;
};

class SimulatedLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line.open([this](std::span<const std::uint8_t> bytes) {
                            clock.update([&] {
                                for (const std::uint8_t b : bytes)
                                    received.push_back({clock.now(), static_cast<char>(b), {}});
                            });
                        })
                        .ok());
    }

    VirtualClock clock;
    RecordingDevice device{clock};
    SimulatedSerialLine line{clock, device};
    std::vector<Heard> received;  // at the host; guarded by the clock's lock
};

struct FrameCase {
    const char* name;
    LineControl line_control;
    // At 9600 baud: bits / 9600 s, cut to whole nanoseconds.
    nanoseconds character_time;
    nanoseconds two_characters;
};

const FrameCase kFrames[] = {
    // start + 8 data + stop = 10 bits: 10 / 9600 s = 1.0416666 ms.
    {"N81", {StopBits::One, Parity::None, 8}, nanoseconds(1'041'666), nanoseconds(2'083'333)},
    // start + 7 data + parity + stop = 10 bits.
    {"E71", {StopBits::One, Parity::Even, 7}, nanoseconds(1'041'666), nanoseconds(2'083'333)},
    // start + 8 data + parity + stop = 11 bits: 1.1458333 ms.
    {"E81", {StopBits::One, Parity::Even, 8}, nanoseconds(1'145'833), nanoseconds(2'291'666)},
    // start + 8 data + parity + 2 stop = 12 bits: 1.25 ms.
    {"O82", {StopBits::Two, Parity::Odd, 8}, nanoseconds(1'250'000), nanoseconds(2'500'000)},
};

class SimulatedFrameTimes : public SimulatedLineTest,
                            public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SimulatedFrameTimes, EachCharacterTakesItsFrameInBothDirections) {
    const FrameCase& c = GetParam();
    ASSERT_TRUE(line.set_line_control(c.line_control).ok());
    NTSTATUS written = STATUS_PENDING;
    std::size_t written_count = 0;
    ASSERT_EQ(line.write(Bytes("Z\r"),
                         [&](NTSTATUS status, std::size_t sent) {
                             clock.update([&] {
                                 written = status;
                                 written_count = sent;
                             });
                         })
                  .status,
              STATUS_PENDING);
    ASSERT_TRUE(clock.run_until([&] { return written != STATUS_PENDING; }));
    EXPECT_EQ(written, STATUS_SUCCESS);
    EXPECT_EQ(written_count, 2u);
    EXPECT_EQ(clock.now(), c.two_characters);
    ASSERT_EQ(device.heard.size(), 2u);
    EXPECT_EQ(device.heard[0].at, c.character_time);
    EXPECT_EQ(device.heard[1].at, c.two_characters);
    EXPECT_EQ(device.heard[0].format, (LineFormat{9600, c.line_control}));

    // The device answers at the same format: its two characters end one and two character
    // times after it started sending.
    const nanoseconds start = clock.now();
    ASSERT_NE(device.sink_, nullptr);
    device.sink_->transmit(Bytes("0\r"), 2, LineFormat{9600, c.line_control});
    ASSERT_TRUE(clock.run_until([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].at - start, c.character_time);
    EXPECT_EQ(received[1].at - start, c.two_characters);
}

INSTANTIATE_TEST_SUITE_P(SimulatedLine, SimulatedFrameTimes, ::testing::ValuesIn(kFrames),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SimulatedLineTest, WritesQueueBehindEachOtherAndTheDeviceIsToldTheHostsFormat) {
    ASSERT_TRUE(line.set_baud_rate(1200).ok());  // 10 bits: 8.333333 ms a character
    line.write(Bytes("A"), [](NTSTATUS, std::size_t) {});
    line.write(Bytes("B"), [](NTSTATUS, std::size_t) {});
    ASSERT_TRUE(clock.run_until([&] { return device.heard.size() == 2; }));
    EXPECT_EQ(device.heard[0].at, nanoseconds(8'333'333));
    EXPECT_EQ(device.heard[1].at, nanoseconds(16'666'666));
    EXPECT_EQ(device.heard[1].format.baud_rate, 1200u);
    EXPECT_EQ(device.sink_->host_format(), (LineFormat{1200, LineControl{}}));
}

TEST_F(SimulatedLineTest, ADeviceBurstIsSpreadOverItsTimeOnTheWire) {
    // Three characters sent at 4800 8N1 (2.083333 ms each) that the host receives as two
    // (a faster host sees fewer characters): they arrive at half and all of the 6.25 ms burst.
    device.sink_->transmit(Bytes("xy"), 3, LineFormat{4800, LineControl{}});
    // A second burst starts when the first has left the wire.
    device.sink_->transmit(Bytes("z"), 1, LineFormat{4800, LineControl{}});
    ASSERT_TRUE(clock.run_until([&] { return received.size() == 3; }));
    EXPECT_EQ(received[0].at, nanoseconds(3'125'000));
    EXPECT_EQ(received[1].at, nanoseconds(6'250'000));
    EXPECT_EQ(received[2].at, nanoseconds(8'333'333));
}

TEST_F(SimulatedLineTest, ATransmitPurgeEndsTheWritesStillGoing) {
    std::vector<std::pair<NTSTATUS, std::size_t>> done;
    line.write(Bytes("ABCD"), [&](NTSTATUS s, std::size_t n) { done.push_back({s, n}); });
    line.write(Bytes("EF"), [&](NTSTATUS s, std::size_t n) { done.push_back({s, n}); });
    clock.run_for(nanoseconds(2'500'000));  // two characters of the first write are through
    line.purge(kPurgeTransmitAbort);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], std::make_pair(STATUS_CANCELLED, std::size_t{2}));
    EXPECT_EQ(done[1], std::make_pair(STATUS_CANCELLED, std::size_t{0}));
    clock.run_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device.heard.size(), 2u);
}

TEST_F(SimulatedLineTest, ClosingUnbindsTheDeviceAndEndsWrites) {
    NTSTATUS written = STATUS_PENDING;
    line.write(Bytes("AB"), [&](NTSTATUS s, std::size_t) { written = s; });
    line.close();
    EXPECT_EQ(written, STATUS_CANCELLED);
    EXPECT_EQ(device.sink_, nullptr);
    EXPECT_FALSE(line.is_open());
    EXPECT_EQ(line.write(Bytes("C"), [](NTSTATUS, std::size_t) {}).status,
              STATUS_INVALID_DEVICE_REQUEST);
    clock.run_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(device.heard.empty());
}

struct FormatCase {
    const char* name;
    LineControl line_control;
    bool accepted;
};

const FormatCase kFormats[] = {
    {"EightNoneOne", {StopBits::One, Parity::None, 8}, true},
    {"SevenEvenTwo", {StopBits::Two, Parity::Even, 7}, true},
    {"FiveOneAndAHalf", {StopBits::OnePointFive, Parity::None, 5}, true},
    {"EightOneAndAHalf", {StopBits::OnePointFive, Parity::None, 8}, false},
    {"FiveTwo", {StopBits::Two, Parity::None, 5}, false},
    {"NineDataBits", {StopBits::One, Parity::None, 9}, false},
    {"FourDataBits", {StopBits::One, Parity::None, 4}, false},
};

class SimulatedFormats : public SimulatedLineTest,
                         public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SimulatedFormats, AreAcceptedAsAPortAcceptsThem) {
    const FormatCase& c = GetParam();
    const LineControl before = line.settings().line_control;
    const BackendResult result = line.set_line_control(c.line_control);
    EXPECT_EQ(result.ok(), c.accepted) << result.message;
    EXPECT_EQ(line.settings().line_control, c.accepted ? c.line_control : before);
}

INSTANTIATE_TEST_SUITE_P(SimulatedLine, SimulatedFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::backends
