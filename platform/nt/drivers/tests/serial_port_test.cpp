// The serial port driver over a simulated line on the virtual clock, called from user mode as a
// program calls a COM port: names and exclusive open, reads ending by count, by time-out and by
// cancel, writes and their time-out, the control codes' records and their errors, the input
// queue's status and purge, and the wait for a received character.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>

#include "platform/backends/line_device.h"
#include "platform/base/log.h"
#include "platform/base/timer_queue.h"
#include "platform/nt/cancel.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/drivers/tests/driver_fixture.h"
#include "platform/nt/file_object.h"
#include "platform/nt/io_call.h"
#include "platform/nt/irp.h"

namespace qvx::drivers::testing {
namespace {

using namespace nt;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A device that keeps what it hears and sends what the test tells it to, at the host's format
// (so nothing is garbled), after a delay.
class ScriptedDevice final : public backends::LineDevice {
  public:
    explicit ScriptedDevice(qvx::Clock& clock) : clock_(clock), timers_(clock, "scripted") {}
    std::string name() const override { return "scripted device"; }
    void receive(std::span<const std::uint8_t> bytes, const backends::LineFormat&) override {
        clock_.update([&] { heard_.append(bytes.begin(), bytes.end()); });
    }
    void attach(backends::LineDeviceSink* sink) override {
        std::lock_guard held(mutex_);
        sink_ = sink;
    }
    void send_after(milliseconds delay, std::string text) {
        timers_.schedule_after(delay, nanoseconds(0), [this, text] {
            std::lock_guard held(mutex_);
            if (sink_ != nullptr) sink_->transmit(Text(text), text.size(), sink_->host_format());
        });
    }
    std::string heard() {
        auto held = clock_.lock();
        return heard_;
    }

  private:
    qvx::Clock& clock_;
    std::mutex mutex_;
    backends::LineDeviceSink* sink_ = nullptr;
    std::string heard_;  // guarded by the clock's lock
    qvx::TimerQueue timers_;
};

class SerialPortTest : public DriverTest {
  protected:
    void SetUp() override {
        DRIVER_OBJECT* driver = nullptr;
        ASSERT_EQ(LoadSerialDriver(*kernel_, {SerialPortConfig::Simulated(1, device_)}, &driver),
                  STATUS_SUCCESS);
        Keep(driver);
        ASSERT_EQ(process().CreateFile(u"\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, &com_),
                  STATUS_SUCCESS);
        // 10000 baud, 8N1: one character takes exactly 1 ms.
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_BAUD_RATE, AsBytes(SERIAL_BAUD_RATE{10000})).status,
                  STATUS_SUCCESS);
    }
    void TearDown() override {
        if (com_ != nullptr) process().CloseHandle(com_);
        DriverTest::TearDown();
    }
    IoResult Control(ULONG code, const std::vector<std::uint8_t>& in, std::size_t out_size = 0) {
        output_.assign(out_size, 0xCC);
        return process().DeviceIoControl(com_, code, in, output_);
    }
    void SetTimeouts(const SERIAL_TIMEOUTS& t) {
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_TIMEOUTS, AsBytes(t)).status, STATUS_SUCCESS);
    }
    std::pair<IoResult, std::string> Read(std::size_t count) {
        std::vector<std::uint8_t> buffer(count);
        const IoResult result = process().ReadFile(com_, buffer);
        return {result, std::string(buffer.begin(), buffer.begin() + result.information)};
    }

    ScriptedDevice device_{clock_};
    HANDLE com_ = nullptr;
    std::vector<std::uint8_t> output_;
};

struct NameCase {
    const char* name;
    const char16_t* path;
    NTSTATUS expected;
};

const NameCase kNames[] = {
    {"HeldByTheFirstOpen", u"\\\\.\\COM1", STATUS_ACCESS_DENIED},
    {"HeldUnderItsDeviceName", u"\\Device\\Serial0", STATUS_ACCESS_DENIED},
    {"NotConfigured", u"\\\\.\\COM2", STATUS_OBJECT_NAME_NOT_FOUND},
    {"ALinuxPath", u"\\\\.\\/dev/ttyS0", STATUS_OBJECT_NAME_NOT_FOUND},
    {"BelowThePort", u"\\\\.\\COM1\\..\\..\\etc\\passwd", STATUS_OBJECT_PATH_NOT_FOUND},
};

class SerialPortNames : public SerialPortTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SerialPortNames, OnlyConfiguredPortsExistAndEachOpensOnce) {
    HANDLE second = nullptr;
    EXPECT_EQ(process().CreateFile(GetParam().path, 0, 0, &second), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialPortNames, ::testing::ValuesIn(kNames),
                         [](const auto& test) { return std::string(test.param.name); });

// A driver retries a port whose tty is missing every few seconds: the reason is logged once
// while the opens keep failing the same way, not once per attempt.
TEST_F(DriverTest, ATtyThatCannotOpenIsLoggedOncePerRunOfFailures) {
    std::vector<std::string> warnings;
    const qvx::LogSink previous =
        qvx::SetLogSink([&](qvx::LogLevel level, std::string_view, std::string_view text) {
            if (level == qvx::LogLevel::Warning) warnings.emplace_back(text);
        });
    DRIVER_OBJECT* driver = nullptr;
    ASSERT_EQ(LoadSerialDriver(*kernel_, {SerialPortConfig::Tty(2, "/nonexistent/tty")}, &driver),
              STATUS_SUCCESS);
    Keep(driver);
    HANDLE com = nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_NE(process().CreateFile(u"\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE, 0, &com),
                  STATUS_SUCCESS);
    }
    qvx::SetLogSink(previous);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("/nonexistent/tty"), std::string::npos) << warnings[0];
}

TEST_F(SerialPortTest, APortIsFreeAgainOnceClosed) {
    ASSERT_EQ(process().CloseHandle(com_), STATUS_SUCCESS);
    com_ = nullptr;
    EXPECT_EQ(process().CreateFile(u"\\\\.\\COM1", 0, 0, &com_), STATUS_SUCCESS);
}

struct ReadCase {
    const char* name;
    SERIAL_TIMEOUTS timeouts;
    std::vector<std::pair<int, std::string>> sends;  // ms from the read's start, text
    std::size_t count;
    NTSTATUS status;
    std::string bytes;
    int ends_at_ms;
};

const ReadCase kReads[] = {
    // Three characters sent at once arrive at 1, 2 and 3 ms.
    {"ByCount", {}, {{0, "abc"}}, 3, STATUS_SUCCESS, "abc", 3},
    // All zero: the read waits for its count however long that takes.
    {"AllZeroWaitsForTheCount", {}, {{0, "x"}, {500, "y"}}, 2, STATUS_SUCCESS, "xy", 501},
    // Total 50 ms: two of five characters by then.
    {"ByTotalTimeout", {0, 0, 50, 0, 0}, {{0, "ab"}}, 5, STATUS_TIMEOUT, "ab", 50},
    // Total = 10 ms per character * 4 + 5 ms = 45 ms.
    {"ByMultiplier", {0, 10, 5, 0, 0}, {{0, "a"}}, 4, STATUS_TIMEOUT, "a", 45},
    // Interval 5 ms after the third character (at 3 ms).
    {"ByInterval", {5, 0, 0, 0, 0}, {{0, "abc"}}, 10, STATUS_TIMEOUT, "abc", 8},
    // Interval at the maximum and no total: return what is there at once.
    {"Immediate", {0xFFFFFFFF, 0, 0, 0, 0}, {{0, "a"}}, 4, STATUS_SUCCESS, "", 0},
};

class SerialReads : public SerialPortTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SerialReads, EndAsTheTimeoutsSay) {
    const ReadCase& c = GetParam();
    SetTimeouts(c.timeouts);
    for (const auto& [ms, text] : c.sends)
        device_.send_after(milliseconds(ms), text);
    const nanoseconds start = clock_.now();
    const auto [result, bytes] = Read(c.count);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(clock_.now() - start, milliseconds(c.ends_at_ms));
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialReads, ::testing::ValuesIn(kReads),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SerialPortTest, ClosingTheHandleCancelsAPendingRead) {
    std::optional<IoResult> read;
    qvx::ClockThread reader = clock_.start_thread("reader", [&] { read = Read(4).first; });
    clock_.run_for(milliseconds(100));
    EXPECT_FALSE(read.has_value());
    ASSERT_EQ(process().CloseHandle(com_), STATUS_SUCCESS);
    com_ = nullptr;
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, STATUS_CANCELLED);
}

// A kernel-mode reader with one request that it reuses: the first read's completion issues the
// second in the same request, as a driver's read loop may, before the call that issued the first
// has returned.
struct ReissuingReader {
    DEVICE_OBJECT* device = nullptr;
    FILE_OBJECT* file = nullptr;
    IRP* irp = nullptr;
    std::array<std::uint8_t, 4> buffer{};
    int completions = 0;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR count = 0;

    void issue(ULONG length) {
        IoReuseIrp(irp, STATUS_SUCCESS);
        irp->AssociatedIrp.SystemBuffer = buffer.data();
        IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_READ;
        next->FileObject = file;
        next->Parameters.Read.Length = length;
        IoSetCompletionRoutine(irp, Done, this, TRUE, TRUE, TRUE);
        IoCallDriver(device, irp);
    }
    static NTSTATUS Done(DEVICE_OBJECT*, IRP* irp, PVOID context) {
        auto* reader = static_cast<ReissuingReader*>(context);
        reader->status = irp->IoStatus.Status;
        reader->count = irp->IoStatus.Information;
        if (++reader->completions == 1) reader->issue(2);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

TEST_F(SerialPortTest, ARequestReusedByItsOwnCompletionIsCancelledAsTheNewRead) {
    ASSERT_EQ(process().CloseHandle(com_), STATUS_SUCCESS);
    com_ = nullptr;
    ReissuingReader reader;
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, u"\\DosDevices\\COM1");
    ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &reader.file, &reader.device),
              STATUS_SUCCESS);
    device_.send_after(milliseconds(0), "ab");
    clock_.run_for(milliseconds(10));
    reader.irp = IoAllocateIrp(reader.device->StackSize, FALSE);
    ASSERT_NE(reader.irp, nullptr);
    // "a" is queued: the one-byte read ends inside the call; the two-byte read it issues gets
    // "b" and waits for a second byte.
    reader.issue(1);
    EXPECT_EQ(reader.completions, 1);
    EXPECT_EQ(reader.status, STATUS_SUCCESS);
    EXPECT_EQ(reader.buffer[0], 'a');
    // The cancel ends the second read, with the byte it holds.
    IoCancelIrp(reader.irp);
    ASSERT_EQ(reader.completions, 2);
    EXPECT_EQ(reader.status, STATUS_CANCELLED);
    EXPECT_EQ(reader.count, 1u);
    EXPECT_EQ(reader.buffer[0], 'b');
    IoFreeIrp(reader.irp);
    ObfDereferenceObject(reader.file);
}

TEST_F(SerialPortTest, AWriteEndsWhenItsLastCharacterIsOnTheWire) {
    const nanoseconds start = clock_.now();
    const IoResult written = process().WriteFile(com_, Text("Z\r"));
    EXPECT_EQ(written.status, STATUS_SUCCESS);
    EXPECT_EQ(written.information, 2u);
    EXPECT_EQ(clock_.now() - start, milliseconds(2));
    EXPECT_EQ(device_.heard(), "Z\r");
}

TEST_F(SerialPortTest, AWriteTimeoutEndsTheWriteWithWhatWentOut) {
    // 1000 baud: 10 ms a character; 2 ms per character of the write plus 5 ms = 25 ms.
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_BAUD_RATE, AsBytes(SERIAL_BAUD_RATE{1000})).status,
              STATUS_SUCCESS);
    SetTimeouts({0, 0, 0, 2, 5});
    const IoResult written = process().WriteFile(com_, Text("ABCDEFGHIJ"));
    EXPECT_EQ(written.status, STATUS_TIMEOUT);
    EXPECT_EQ(written.information, 2u);
    EXPECT_EQ(device_.heard(), "AB");
}

struct RoundTrip {
    const char* name;
    ULONG set;
    ULONG get;
    std::vector<std::uint8_t> record;
};

const RoundTrip kRoundTrips[] = {
    {"BaudRate", IOCTL_SERIAL_SET_BAUD_RATE, IOCTL_SERIAL_GET_BAUD_RATE,
     AsBytes(SERIAL_BAUD_RATE{19200})},
    {"SevenEvenTwo", IOCTL_SERIAL_SET_LINE_CONTROL, IOCTL_SERIAL_GET_LINE_CONTROL,
     AsBytes(SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 7})},
    {"Timeouts", IOCTL_SERIAL_SET_TIMEOUTS, IOCTL_SERIAL_GET_TIMEOUTS,
     AsBytes(SERIAL_TIMEOUTS{0, 9, 30, 0, 500})},
    {"HandFlow", IOCTL_SERIAL_SET_HANDFLOW, IOCTL_SERIAL_GET_HANDFLOW,
     AsBytes(SERIAL_HANDFLOW{0x01, 0x42, 100, 100})},
    {"Chars", IOCTL_SERIAL_SET_CHARS, IOCTL_SERIAL_GET_CHARS,
     AsBytes(SERIAL_CHARS{0, 0, 0, 0, 0x11, 0x13})},
};

class SerialRoundTrips : public SerialPortTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SerialRoundTrips, WhatIsSetReadsBack) {
    const RoundTrip& c = GetParam();
    ASSERT_EQ(Control(c.set, c.record).status, STATUS_SUCCESS);
    const IoResult got = Control(c.get, {}, c.record.size());
    EXPECT_EQ(got.status, STATUS_SUCCESS);
    EXPECT_EQ(got.information, c.record.size());
    EXPECT_EQ(output_, c.record);
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialRoundTrips, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& test) { return std::string(test.param.name); });

struct ErrorCase {
    const char* name;
    ULONG code;
    std::vector<std::uint8_t> input;
    std::size_t output_size;
    NTSTATUS expected;
};

const ErrorCase kErrors[] = {
    {"BaudRateShort", IOCTL_SERIAL_SET_BAUD_RATE, {0x80, 0x25}, 0, STATUS_BUFFER_TOO_SMALL},
    {"BaudRateZero", IOCTL_SERIAL_SET_BAUD_RATE, {0, 0, 0, 0}, 0, STATUS_INVALID_PARAMETER},
    {"LineControlShort", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0}, 0, STATUS_BUFFER_TOO_SMALL},
    {"NineDataBits", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 0, 9}, 0, STATUS_INVALID_PARAMETER},
    {"ParityFive", IOCTL_SERIAL_SET_LINE_CONTROL, {0, 5, 8}, 0, STATUS_INVALID_PARAMETER},
    {"TimeoutsShort", IOCTL_SERIAL_SET_TIMEOUTS, std::vector<std::uint8_t>(16), 0,
     STATUS_BUFFER_TOO_SMALL},
    // Interval, multiplier and constant all at the maximum.
    {"TimeoutsAllMaximum",
     IOCTL_SERIAL_SET_TIMEOUTS,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0,    0,    0,    0,    0,    0,    0,    0},
     0,
     STATUS_INVALID_PARAMETER},
    {"GetTimeoutsShort", IOCTL_SERIAL_GET_TIMEOUTS, {}, 19, STATUS_BUFFER_TOO_SMALL},
    {"CommStatusShort", IOCTL_SERIAL_GET_COMMSTATUS, {}, 16, STATUS_BUFFER_TOO_SMALL},
    {"PurgeShort", IOCTL_SERIAL_PURGE, {8}, 0, STATUS_BUFFER_TOO_SMALL},
    {"PurgeNothing", IOCTL_SERIAL_PURGE, {0, 0, 0, 0}, 0, STATUS_INVALID_PARAMETER},
    {"PurgeUnknownBit", IOCTL_SERIAL_PURGE, {0x10, 0, 0, 0}, 0, STATUS_INVALID_PARAMETER},
    {"QueueSizeShort", IOCTL_SERIAL_SET_QUEUE_SIZE, {128, 0, 0, 0}, 0, STATUS_BUFFER_TOO_SMALL},
    {"WaitMaskUnknownEvent",
     IOCTL_SERIAL_SET_WAIT_MASK,
     {0, 0x20, 0, 0},
     0,
     STATUS_INVALID_PARAMETER},
    {"WaitWithoutAMask", IOCTL_SERIAL_WAIT_ON_MASK, {}, 4, STATUS_INVALID_PARAMETER},
    {"WaitOutputShort", IOCTL_SERIAL_WAIT_ON_MASK, {}, 2, STATUS_BUFFER_TOO_SMALL},
    // Function 4 (break on) is one the drivers never send.
    {"UnknownCode", SerialControlCode(4), {}, 0, STATUS_INVALID_DEVICE_REQUEST},
};

class SerialErrors : public SerialPortTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SerialErrors, AreTheStatusesOfThePlatform) {
    const ErrorCase& c = GetParam();
    EXPECT_EQ(Control(c.code, c.input, c.output_size).status, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SerialPortTest, TheStatusCountsQueuedBytesUntilAReceivePurge) {
    device_.send_after(milliseconds(0), "abc");
    clock_.run_for(milliseconds(10));
    ASSERT_EQ(Control(IOCTL_SERIAL_GET_COMMSTATUS, {}, sizeof(SERIAL_STATUS)).status,
              STATUS_SUCCESS);
    EXPECT_EQ(FromBytes<SERIAL_STATUS>(output_).AmountInInQueue, 3u);
    ASSERT_EQ(Control(IOCTL_SERIAL_PURGE, AsBytes(SERIAL_PURGE_RXCLEAR)).status, STATUS_SUCCESS);
    Control(IOCTL_SERIAL_GET_COMMSTATUS, {}, sizeof(SERIAL_STATUS));
    EXPECT_EQ(FromBytes<SERIAL_STATUS>(output_).AmountInInQueue, 0u);
    // The modem lines and the queue sizes are taken.
    for (const ULONG code :
         {IOCTL_SERIAL_SET_DTR, IOCTL_SERIAL_CLR_DTR, IOCTL_SERIAL_SET_RTS, IOCTL_SERIAL_CLR_RTS}) {
        EXPECT_EQ(Control(code, {}).status, STATUS_SUCCESS) << std::hex << code;
    }
    EXPECT_EQ(Control(IOCTL_SERIAL_SET_QUEUE_SIZE, AsBytes(SERIAL_QUEUE_SIZE{128, 16})).status,
              STATUS_SUCCESS);
}

TEST_F(SerialPortTest, AWaitOnTheMaskEndsWithTheFirstReceivedCharacter) {
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_WAIT_MASK, AsBytes(SERIAL_EV_RXCHAR)).status,
              STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_SERIAL_GET_WAIT_MASK, {}, 4).status, STATUS_SUCCESS);
    EXPECT_EQ(FromBytes<ULONG>(output_), SERIAL_EV_RXCHAR);
    device_.send_after(milliseconds(30), "0");
    const IoResult waited = Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    EXPECT_EQ(waited.status, STATUS_SUCCESS);
    EXPECT_EQ(FromBytes<ULONG>(output_), SERIAL_EV_RXCHAR);
    EXPECT_EQ(clock_.now(), milliseconds(31));
    // A character that came while nobody waited is kept for the next wait.
    device_.send_after(milliseconds(0), "1");
    clock_.run_for(milliseconds(5));
    EXPECT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4).status, STATUS_SUCCESS);
    EXPECT_EQ(clock_.now(), milliseconds(36));
}

}  // namespace
}  // namespace qvx::drivers::testing
