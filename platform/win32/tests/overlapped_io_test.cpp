// Overlapped device I/O: requests started with an OVERLAPPED on COM1 of an in-process kernel,
// whose far end sends what the test tells it when it tells it; their status, count and event;
// GetOverlappedResult with and without waiting; CancelIo; CloseHandle with a request under way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/line_device.h"
#include "platform/base/timer_queue.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"
#include "platform/win32/device_io.h"
#include "platform/win32/event.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel_gateway.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

using namespace std::chrono_literals;

// The far end of the line: keeps what it hears, and sends text when the test says.
class FarEnd final : public qvx::backends::LineDevice {
  public:
    explicit FarEnd(qvx::Clock& clock) : clock_(clock), timers_(clock, "far end") {}
    std::string name() const override { return "far end"; }
    void receive(std::span<const std::uint8_t> bytes, const qvx::backends::LineFormat&) override {
        const std::string text(bytes.begin(), bytes.end());
        clock_.update([&] { heard_ += text; });
    }
    void attach(qvx::backends::LineDeviceSink* sink) override {
        std::lock_guard held(mutex_);
        sink_ = sink;
    }
    void SendAfter(std::chrono::milliseconds delay, std::string text) {
        timers_.schedule_after(delay, 0ns, [this, text] {
            std::lock_guard held(mutex_);
            if (sink_ != nullptr)
                sink_->transmit({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                text.size(), sink_->host_format());
        });
    }
    std::string heard() {
        auto held = clock_.lock();
        return heard_;
    }

  private:
    qvx::Clock& clock_;
    std::mutex mutex_;
    qvx::backends::LineDeviceSink* sink_ = nullptr;  // guarded by mutex_
    std::string heard_;                              // guarded by the clock's lock
    qvx::TimerQueue timers_;
};

constexpr ULONG_PTR kPending = 0x103;         // STATUS_PENDING
constexpr ULONG_PTR kCancelled = 0xC0000120;  // STATUS_CANCELLED

// COM1 of a kernel on the machine's clock, opened for overlapped I/O at 10000 baud (8N1: one
// character takes 1 ms on the wire), and an OVERLAPPED with a manual-reset event that starts
// signalled, so that a request's start is seen to reset it. Ends with the port unloaded,
// nothing left in the pool and no breach of the kernel's rules.
class OverlappedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel_.set_violation_handler([this](const nt::Violation& v) { violations_.push_back(v); });
        ConnectToKernel(*process_, kernel_);
        ASSERT_EQ(qvx::drivers::LoadSerialDriver(
                      kernel_, {qvx::drivers::SerialPortConfig::Simulated(1, line_)}, &driver_),
                  STATUS_SUCCESS);
        com_ = Open(FILE_FLAG_OVERLAPPED);
        ASSERT_NE(com_, INVALID_HANDLE_VALUE);
        const nt::SERIAL_BAUD_RATE rate{10000};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(com_, nt::IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof rate,
                                    nullptr, 0, &returned, nullptr));
        overlapped_.hEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
        ASSERT_NE(overlapped_.hEvent, nullptr);
    }
    void TearDown() override {
        if (com_ != INVALID_HANDLE_VALUE) CloseHandle(com_);
        CloseHandle(overlapped_.hEvent);
        scope_.reset();
        process_.reset();
        kernel_.drivers().Unload(driver_);
        kernel_.Shutdown();
        for (const auto& use : kernel_.pool().Outstanding())
            ADD_FAILURE() << "pool still holds " << use.blocks << " block(s), tag '" << use.tag
                          << "'";
        for (const auto& v : violations_)
            ADD_FAILURE() << nt::ViolationName(v.kind) << ": " << v.text;
    }

    HANDLE Open(DWORD flags) {
        return CreateFile("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          flags, nullptr);
    }
    bool EventSet() { return WaitForSingleObject(overlapped_.hEvent, 0) == WAIT_OBJECT_0; }
    // Starts a read of `size` bytes into buffer_; it must be left under way.
    void StartRead(DWORD size) {
        DWORD count = 99;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ReadFile(com_, buffer_, size, &count, &overlapped_));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_EQ(count, 0u);
    }

    testing::TestMachine machine_;
    nt::Kernel kernel_{machine_.clock()};
    std::vector<nt::Violation> violations_;
    nt::DRIVER_OBJECT* driver_ = nullptr;
    FarEnd line_{machine_.clock()};
    std::unique_ptr<Process> process_ = machine_.UserProcess(1000);
    std::optional<ProcessScope> scope_{*process_};
    HANDLE com_ = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped_{};
    char buffer_[8] = {};
};

TEST_F(OverlappedTest, AReadUnderWayEndsWithTheBytesThatCome) {
    StartRead(2);
    EXPECT_EQ(overlapped_.Internal, kPending);
    EXPECT_FALSE(HasOverlappedIoCompleted(&overlapped_));
    EXPECT_FALSE(EventSet());
    DWORD count = 99;
    EXPECT_FALSE(GetOverlappedResult(com_, &overlapped_, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    // Sent at 30 ms, the two characters are in by 32 ms.
    line_.SendAfter(30ms, "hi");
    EXPECT_TRUE(GetOverlappedResult(com_, &overlapped_, &count, TRUE));
    EXPECT_EQ(machine_.clock().now(), 32ms);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer_, 2), "hi");
    EXPECT_EQ(overlapped_.Internal, 0u);
    EXPECT_EQ(overlapped_.InternalHigh, 2u);
    EXPECT_TRUE(EventSet());
}

TEST_F(OverlappedTest, AWriteUnderWayEndsWhenItsCharactersAreSent) {
    DWORD count = 99;
    EXPECT_FALSE(WriteFile(com_, "abc", 3, &count, &overlapped_));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(overlapped_.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(machine_.clock().now(), 3ms);
    EXPECT_TRUE(GetOverlappedResult(com_, &overlapped_, &count, FALSE));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(line_.heard(), "abc");
}

TEST_F(OverlappedTest, CancelIoEndsTheReadAsAbortedAndTheHandleReadsOn) {
    StartRead(2);
    machine_.clock().run_for(100ms);
    EXPECT_FALSE(HasOverlappedIoCompleted(&overlapped_));
    EXPECT_TRUE(CancelIo(com_));
    DWORD count = 99;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetOverlappedResult(com_, &overlapped_, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(overlapped_.Internal, kCancelled);
    EXPECT_EQ(overlapped_.InternalHigh, 0u);
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(machine_.clock().now(), 100ms);

    StartRead(1);
    line_.SendAfter(10ms, "z");
    EXPECT_TRUE(GetOverlappedResult(com_, &overlapped_, &count, TRUE));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer_[0], 'z');
    EXPECT_EQ(machine_.clock().now(), 111ms);
}

// A control code started while a read of the same thread is under way on the same handle ends
// first: neither waits for the other.
TEST_F(OverlappedTest, TwoRequestsOfOneThreadRunSideBySide) {
    StartRead(1);
    OVERLAPPED control{};
    std::uint8_t rate[4] = {};
    DWORD count = 99;
    EXPECT_FALSE(DeviceIoControl(com_, nt::IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, rate,
                                 sizeof rate, &count, &control));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_TRUE(GetOverlappedResult(com_, &control, &count, TRUE));
    EXPECT_EQ(count, 4u);
    const std::uint8_t expected[4] = {0x10, 0x27, 0x00, 0x00};  // 10000 = 0x2710
    EXPECT_EQ(std::vector<std::uint8_t>(rate, rate + 4),
              std::vector<std::uint8_t>(expected, expected + 4));
    EXPECT_EQ(machine_.clock().now(), 0ms);
    EXPECT_FALSE(HasOverlappedIoCompleted(&overlapped_));

    line_.SendAfter(5ms, "q");
    EXPECT_TRUE(GetOverlappedResult(com_, &overlapped_, &count, TRUE));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer_[0], 'q');
}

// Closing the handle cancels the read under way; the close returns once it has ended.
TEST_F(OverlappedTest, ClosingTheHandleEndsTheReadAsCancelled) {
    StartRead(4);
    machine_.clock().run_for(20ms);
    EXPECT_TRUE(CloseHandle(com_));
    EXPECT_EQ(overlapped_.Internal, kCancelled);
    EXPECT_EQ(overlapped_.InternalHigh, 0u);
    EXPECT_TRUE(EventSet());
    DWORD count = 99;
    EXPECT_FALSE(GetOverlappedResult(com_, &overlapped_, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    com_ = INVALID_HANDLE_VALUE;
    // The port is free again.
    const HANDLE again = Open(0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

// A handle opened without FILE_FLAG_OVERLAPPED does each call at once and fills the OVERLAPPED
// and sets its event on the way out, failures included.
TEST_F(OverlappedTest, AHandleNotOpenedOverlappedFillsTheOverlappedAtOnce) {
    ASSERT_TRUE(CloseHandle(com_));
    com_ = Open(0);
    ASSERT_NE(com_, INVALID_HANDLE_VALUE);
    std::uint8_t rate[4] = {};
    DWORD count = 99;
    EXPECT_TRUE(DeviceIoControl(com_, nt::IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, rate, sizeof rate,
                                &count, &overlapped_));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(overlapped_.Internal, 0u);
    EXPECT_EQ(overlapped_.InternalHigh, 4u);
    EXPECT_TRUE(EventSet());

    ASSERT_TRUE(ResetEvent(overlapped_.hEvent));
    std::uint8_t small[2] = {};
    EXPECT_FALSE(DeviceIoControl(com_, nt::IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, small,
                                 sizeof small, &count, &overlapped_));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(overlapped_.Internal, 0xC0000023u);  // STATUS_BUFFER_TOO_SMALL
    EXPECT_TRUE(EventSet());
    EXPECT_FALSE(GetOverlappedResult(com_, &overlapped_, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(count, 0u);
}

// The wide CreateFile opens the same port, with its flags; a CancelIo made at once after the
// call has returned still finds the read (the call returns once it is on its way).
TEST_F(OverlappedTest, TheWideCreateFileOpensThePortAndCancelIoAtOnceEndsTheRead) {
    ASSERT_TRUE(CloseHandle(com_));
    com_ = CreateFileW(u"\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(com_, INVALID_HANDLE_VALUE);
    StartRead(1);
    EXPECT_TRUE(CancelIo(com_));
    DWORD count = 99;
    EXPECT_FALSE(GetOverlappedResult(com_, &overlapped_, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(machine_.clock().now(), 0ms);
}

// An OVERLAPPED whose event is not an event of the process is refused before the request starts.
TEST_F(OverlappedTest, AnEventThatIsNoEventIsRefused) {
    OVERLAPPED bad{};
    bad.hEvent = com_;
    DWORD count = 99;
    EXPECT_FALSE(ReadFile(com_, buffer_, 1, &count, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(bad.Internal, 0u);
}

// A gateway whose requests take 5 ms to leave for the device, and then wait there until the test
// ends them: an overlapped call must not return before its request has left, or a CancelIo made
// right after it could reach the device first and cancel nothing.
class SlowToSendGateway final : public DeviceGateway {
  public:
    explicit SlowToSendGateway(qvx::Clock& clock) : clock_(clock) {}
    NTSTATUS Open(std::u16string_view, ACCESS_MASK, ULONG, std::uint64_t* device) override {
        *device = 1;
        return STATUS_SUCCESS;
    }
    Result DeviceControl(std::uint64_t, ULONG, std::span<const std::uint8_t>,
                         std::span<std::uint8_t>) override {
        clock_.wait_until(
            clock_.now() + 5ms, [] { return false; }, "sending");
        clock_.update([&] { sent_at = clock_.now(); });
        RequestSent();
        clock_.wait_until(
            qvx::kForever, [&] { return cancelled; }, "the request's end");
        return {STATUS_CANCELLED, 0};
    }
    Result Read(std::uint64_t, std::span<std::uint8_t>) override { return {}; }
    Result Write(std::uint64_t, std::span<const std::uint8_t>) override { return {}; }
    NTSTATUS Close(std::uint64_t) override { return STATUS_SUCCESS; }
    NTSTATUS Cancel(std::uint64_t) override {
        clock_.update([&] {
            // A cancellation ends only a request that has reached the device.
            if (sent_at) cancelled = true;
        });
        return STATUS_SUCCESS;
    }

    std::optional<qvx::Nanos> sent_at;  // guarded by the clock's lock
    bool cancelled = false;             // guarded by the clock's lock

  private:
    qvx::Clock& clock_;
};

TEST(OverlappedSending, TheCallReturnsOnceItsRequestHasLeftSoThatCancelIoFindsIt) {
    testing::TestMachine machine;
    std::unique_ptr<Process> process = machine.UserProcess(1000);
    ProcessScope scope(*process);
    auto gateway = std::make_shared<SlowToSendGateway>(process->clock());
    process->SetDeviceGateway(gateway);
    const HANDLE device = CreateFile("\\\\.\\QvxTch0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped{};
    const qvx::Nanos started = process->clock().now();
    EXPECT_FALSE(DeviceIoControl(device, 0x1A20C4, nullptr, 0, nullptr, 0, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(process->clock().now() - started, qvx::Nanos(5ms));
    EXPECT_TRUE(CancelIo(device));
    DWORD count = 99;
    EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(CloseHandle(device));
}

}  // namespace
}  // namespace win
