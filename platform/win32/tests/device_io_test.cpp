// Device handles: a COM port of an in-process kernel opened, written, read, controlled and closed
// through the Win32 calls, on a simulated line whose far end echoes what it hears; and how a
// request's status becomes the call's result, through a gateway that answers as it is told.
#include "platform/win32/device_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/line_device.h"
#include "platform/base/timer_queue.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/io_call.h"
#include "platform/nt/io_codes.h"
#include "platform/nt/kernel.h"
#include "platform/nt/object_names.h"
#include "platform/nt/pool.h"
#include "platform/nt/thread.h"
#include "platform/registry/tests/registry_test_support.h"
#include "platform/win32/event.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel_gateway.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

using std::chrono::nanoseconds;

// The far end of the line: keeps what it hears and sends it straight back.
class EchoDevice final : public qvx::backends::LineDevice {
  public:
    // The timer queue runs on the machine's clock, so each echo goes out from that queue as
    // virtual time advances, never from inside the call that delivered the bytes.
    explicit EchoDevice(qvx::Clock& clock) : clock_(clock), timers_(clock, "echo") {}
    std::string name() const override { return "echo"; }
    // The format the bytes came at is ignored. The bytes are recorded first, then sent back at
    // zero delay at the host's current format, so the port can always read its own echo whatever
    // format it was set to.
    void receive(std::span<const std::uint8_t> bytes, const qvx::backends::LineFormat&) override {
        const std::string text(bytes.begin(), bytes.end());
        // The append happens under the clock's update, the same lock heard() takes, so a test
        // thread never sees a half-written string.
        clock_.update([&] { heard_ += text; });
        // The lambda captures its own copy of the text because the span passed to receive need not
        // outlive the call.
        timers_.schedule_after(nanoseconds(0), nanoseconds(0), [this, text] {
            // The mutex stops attach from swapping the sink while an echo is being sent. With no
            // sink attached, the echo is dropped.
            std::lock_guard held(mutex_);
            if (sink_ != nullptr)
                sink_->transmit({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                text.size(), sink_->host_format());
        });
    }
    // A null sink is accepted and makes every later echo a no-op.
    void attach(qvx::backends::LineDeviceSink* sink) override {
        std::lock_guard held(mutex_);
        sink_ = sink;
    }
    // Returns a copy taken under the clock's lock: everything the line has delivered up to the
    // current virtual time.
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

// A kernel on the machine's clock and a user's process whose device handles go into it. Ends
// with the drivers unloaded, no breach of the kernel's rules and nothing left in the pool.
class KernelTest : public ::testing::Test {
  protected:
    // The violation handler is installed before anything touches the kernel, so every rule breach
    // during the test is collected for TearDown. Connecting and scoping the process routes this
    // thread's Win32 calls into `kernel_`.
    KernelTest() {
        kernel_.set_violation_handler([this](const nt::Violation& v) { violations_.push_back(v); });
        ConnectToKernel(*process_, kernel_);
        scope_.emplace(*process_);
    }
    // The process ends before the drivers go, so the kernel closes its open handles while their
    // drivers still exist. Shutdown comes before the pool check, so blocks the shutdown frees are
    // not reported as left over.
    void TearDown() override {
        scope_.reset();
        process_.reset();
        // Drivers are unloaded in reverse load order.
        for (auto it = drivers_.rbegin(); it != drivers_.rend(); ++it)
            kernel_.drivers().Unload(*it);
        kernel_.Shutdown();
        // One failure is reported per pool tag still holding blocks. Collected violations follow.
        for (const auto& use : kernel_.pool().Outstanding())
            ADD_FAILURE() << "pool still holds " << use.blocks << " block(s), tag '" << use.tag
                          << "'";
        for (const auto& v : violations_)
            ADD_FAILURE() << nt::ViolationName(v.kind) << ": " << v.text;
    }
    // Makes `process_` a new process of `uid` (the old one ends first).
    void BecomeProcessOf(std::uint32_t uid) {
        // The scope is dropped first so no ProcessScope refers to the process being replaced.
        // Assigning `process_` ends the old process, which closes its handles in the kernel, as
        // ClosingTheHandleOrEndingTheProcessFreesThePort relies on.
        scope_.reset();
        process_ = machine_.UserProcess(uid);
        ConnectToKernel(*process_, kernel_);
        scope_.emplace(*process_);
    }

    // Members are built in declaration order: the kernel needs the machine's clock, and the
    // process is created from the machine.
    testing::TestMachine machine_;
    nt::Kernel kernel_{machine_.clock()};
    std::vector<nt::Violation> violations_;
    std::vector<nt::DRIVER_OBJECT*> drivers_;
    std::unique_ptr<Process> process_ = machine_.UserProcess(1000);
    std::optional<ProcessScope> scope_;
};

// With COM1 on an echoing line.
class ComPortTest : public KernelTest {
  protected:
    // Loads the serial driver with one simulated port, number 1, wired to `line_`. The driver is
    // recorded so TearDown unloads it.
    void SetUp() override {
        nt::DRIVER_OBJECT* driver = nullptr;
        ASSERT_EQ(qvx::drivers::LoadSerialDriver(
                      kernel_, {qvx::drivers::SerialPortConfig::Simulated(1, line_)}, &driver),
                  STATUS_SUCCESS);
        drivers_.push_back(driver);
    }

    // Share mode 0 and OPEN_EXISTING: the open neither shares the port nor creates anything.
    HANDLE OpenCom(const char* name = "\\\\.\\COM1", DWORD access = GENERIC_READ | GENERIC_WRITE,
                   DWORD flags = 0) {
        return CreateFile(name, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    // 10000 baud, 8N1: one character takes exactly 1 ms on the wire.
    void SetBaudRate(HANDLE com, ULONG rate) {
        // The rate goes in as the input record with no output buffer. `returned` starts at 99 so
        // the check shows the call set it to 0.
        const nt::SERIAL_BAUD_RATE record{rate};
        DWORD returned = 99;
        ASSERT_TRUE(DeviceIoControl(com, nt::IOCTL_SERIAL_SET_BAUD_RATE, &record, sizeof record,
                                    nullptr, 0, &returned, nullptr));
        EXPECT_EQ(returned, 0u);
    }

    EchoDevice line_{machine_.clock()};
};

TEST_F(ComPortTest, WrittenBytesCrossTheLineAndTheEchoReadsBack) {
    // A prior error value shows that a successful open sets the last error to ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_DATA);
    const HANDLE com = OpenCom();
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetBaudRate(com, 10000);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(com, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    // The far end already holds all three bytes when WriteFile returns, so the write completes
    // only after the line has delivered them.
    EXPECT_EQ(line_.heard(), "abc");

    char buffer[8] = {};
    DWORD read = 0;
    // Asking for exactly the three echoed bytes lets the read end on its count, without depending
    // on any timeout.
    ASSERT_TRUE(ReadFile(com, buffer, 3, &read, nullptr));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(std::string(buffer, read), "abc");
    EXPECT_TRUE(CloseHandle(com));
}

// A read that times out succeeds with what came: the timeout status is not an error.
TEST_F(ComPortTest, AReadEndedByItsTimeoutSucceedsWithWhatArrived) {
    const HANDLE com = OpenCom();
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    SetBaudRate(com, 10000);
    // Only the total constant is set: 50 ms for the whole read, whatever the byte count. The
    // echoed "xy" is in well before that, and the read waits out the rest for bytes that never
    // come.
    const nt::SERIAL_TIMEOUTS timeouts{0, 0, 50, 0, 0};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(com, nt::IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts,
                                nullptr, 0, &returned, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(com, "xy", 2, &written, nullptr));

    char buffer[5] = {};
    // 99 shows that ReadFile writes the count itself.
    DWORD read = 99;
    SetLastError(ERROR_INVALID_DATA);
    const nanoseconds start = machine_.clock().now();
    EXPECT_TRUE(ReadFile(com, buffer, 5, &read, nullptr));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(buffer, read), "xy");
    // Exactly 50 virtual ms: the total timeout, not the arrival of the bytes, ends the read.
    EXPECT_EQ(machine_.clock().now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(CloseHandle(com));
}

// `path` is the name the second open uses; `error` is the last error it must leave.
struct OpenCase {
    const char* name;
    const char* path;
    DWORD error;
};

// Three spellings of the held port reach the same device and are refused for exclusivity. COM7 has
// no port configured.
const OpenCase kSecondOpens[] = {
    // A COM port opens once at a time.
    {"HeldPort", "\\\\.\\COM1", ERROR_ACCESS_DENIED},
    {"HeldPortWrittenWithSlashes", "//./COM1", ERROR_ACCESS_DENIED},
    {"HeldPortByItsKernelLink", "\\\\?\\COM1", ERROR_ACCESS_DENIED},
    {"AbsentPort", "\\\\.\\COM7", ERROR_FILE_NOT_FOUND},
};

class SecondOpen : public ComPortTest, public ::testing::WithParamInterface<OpenCase> {};

// The handle count stays at 1, so a refused open leaves no handle behind.
TEST_P(SecondOpen, FailsWithThePlatformsError) {
    const HANDLE first = OpenCom();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenCom(GetParam().path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_EQ(process_->HandleCount(), 1u);
    EXPECT_TRUE(CloseHandle(first));
}

INSTANTIATE_TEST_SUITE_P(Com, SecondOpen, ::testing::ValuesIn(kSecondOpens),
                         [](const auto& test) { return std::string(test.param.name); });

// A second close of the same value fails, because the first close removed the handle.
TEST_F(ComPortTest, ClosingTheHandleOrEndingTheProcessFreesThePort) {
    const HANDLE com = OpenCom();
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(com));
    EXPECT_FALSE(CloseHandle(com));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Reopening proves the close released the port. This handle is deliberately left open for the
    // process's end to close.
    ASSERT_NE(OpenCom(), INVALID_HANDLE_VALUE);
    // The process ends with the port open: its end closes it in the kernel.
    BecomeProcessOf(1001);
    const HANDLE again = OpenCom();
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

// Closing the handle cleans up the port at once: a read still waiting on another thread ends
// as cancelled.
TEST_F(ComPortTest, ClosingTheHandleCancelsAReadWaitingOnAnotherThread) {
    const HANDLE com = OpenCom();
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    // An empty optional means ReadFile has not returned yet. It is told apart from a returned
    // FALSE.
    std::optional<BOOL> read;
    DWORD count = 99;
    DWORD error = ERROR_SUCCESS;
    // The reader binds the process on its own thread, as the fixture's scope does for the test
    // thread.
    qvx::ClockThread reader = machine_.clock().start_thread("reader", [&] {
        ProcessScope bound(*process_);
        char buffer[4];
        read = ReadFile(com, buffer, 4, &count, nullptr);
        error = GetLastError();
    });
    // After 100 virtual ms with default timeouts and nothing sent, the read is still waiting.
    machine_.clock().run_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(read.has_value());
    EXPECT_TRUE(CloseHandle(com));
    // The join returns only because the close on this thread ended the read.
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(*read);
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(count, 0u);
}

TEST_F(ComPortTest, AControlCodeReturnsItsRecordAndRefusesAShortBuffer) {
    const HANDLE com = OpenCom();
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    SetBaudRate(com, 19200);

    // The 0xCC filler marks the bytes the call leaves untouched.
    std::uint8_t out[6] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(com, nt::IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, out, sizeof out,
                                &returned, nullptr));
    // Four bytes: the size of the baud-rate record, though six were offered.
    EXPECT_EQ(returned, 4u);
    const std::uint8_t expected[6] = {0x00, 0x4B, 0x00, 0x00, 0xCC, 0xCC};  // 19200 = 0x4B00
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6),
              std::vector<std::uint8_t>(expected, expected + 6));

    // Two bytes cannot hold the four-byte record. The call fails with a count of 0 and copies
    // nothing, so the first byte keeps its filler.
    std::uint8_t small[2] = {0xCC, 0xCC};
    returned = 99;
    EXPECT_FALSE(DeviceIoControl(com, nt::IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, small,
                                 sizeof small, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(small[0], 0xCC);
    EXPECT_TRUE(CloseHandle(com));
}

TEST_F(ComPortTest, CallsOnHandlesThatAreNotOpenDevicesFail) {
    const HANDLE com = OpenCom();
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(com));
    const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);

    // Three kinds of handle are tried: a closed one, a live event that is no device, and null.
    // Each fails the same way, and each sets the count to 0.
    for (const HANDLE handle : {com, event, static_cast<HANDLE>(nullptr)}) {
        std::uint8_t out[4] = {};
        DWORD returned = 99;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(DeviceIoControl(handle, nt::IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, out,
                                     sizeof out, &returned, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(returned, 0u);
    }
    EXPECT_TRUE(CloseHandle(event));
}

// Reading and writing need the access the handle was opened with; control codes that ask for
// no access work on any handle.
TEST_F(ComPortTest, AHandleOpenedWithoutAccessOnlyControls) {
    // Access 0: the handle can be used only for control codes.
    const HANDLE com = OpenCom("\\\\.\\COM1", 0);
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    // Reads return at once with what is there, so that a read let through cannot wait.
    const nt::SERIAL_TIMEOUTS immediate{0xFFFFFFFF, 0, 0, 0, 0};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(com, nt::IOCTL_SERIAL_SET_TIMEOUTS, &immediate, sizeof immediate,
                                nullptr, 0, &returned, nullptr));
    char buffer[2] = {};
    DWORD count = 99;
    // The read is refused before the device is reached, so the count is still set to 0.
    EXPECT_FALSE(ReadFile(com, buffer, 2, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_FALSE(WriteFile(com, "a", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(count, 0u);
    // The refused write sent nothing down the line.
    EXPECT_EQ(line_.heard(), "");
    // Setting the rate still works on this handle, since that control code asks for no access.
    SetBaudRate(com, 9600);
    EXPECT_TRUE(CloseHandle(com));
}

// A handle opened for overlapped I/O and used without an OVERLAPPED waits for each request
// (overlapped_io_test.cpp has the calls with one).
TEST_F(ComPortTest, AnOverlappedHandleWaitsWithoutAnOverlapped) {
    // FILE_FLAG_OVERLAPPED: the calls below pass no OVERLAPPED, yet each still returns only when
    // its request is done.
    const HANDLE com = OpenCom("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(com, INVALID_HANDLE_VALUE);
    SetBaudRate(com, 10000);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(com, "ok", 2, &count, nullptr));
    char buffer[2] = {};
    ASSERT_TRUE(ReadFile(com, buffer, 2, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "ok");
    EXPECT_TRUE(CloseHandle(com));
}

// A device that keeps the user of the thread that opens it.
std::string sid_of_opener;

// Handles create, cleanup and close alike. Only a create records the current thread's user SID.
// Every request completes with success and no data.
NTSTATUS ProbeCreateClose(nt::DEVICE_OBJECT*, nt::IRP* irp) {
    if (nt::IoGetCurrentIrpStackLocation(irp)->MajorFunction == nt::IRP_MJ_CREATE)
        sid_of_opener = nt::KeGetCurrentThread()->user_sid;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    nt::IoCompleteRequest(irp, nt::IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// The unload routine deletes devices until none are left, which relies on IoDeleteDevice taking
// each one off the driver's list.
NTSTATUS ProbeEntry(nt::DRIVER_OBJECT* driver, nt::UNICODE_STRING*) {
    driver->MajorFunction[nt::IRP_MJ_CREATE] = ProbeCreateClose;
    driver->MajorFunction[nt::IRP_MJ_CLEANUP] = ProbeCreateClose;
    driver->MajorFunction[nt::IRP_MJ_CLOSE] = ProbeCreateClose;
    driver->DriverUnload = [](nt::DRIVER_OBJECT* d) {
        while (d->DeviceObject != nullptr)
            nt::IoDeleteDevice(d->DeviceObject);
    };
    return STATUS_SUCCESS;
}

class UserProbeTest : public KernelTest {
  protected:
    // The device is created outside the entry routine, so its initializing flag is cleared here
    // for opens to be accepted. The link under \DosDevices makes \\.\Probe0 resolve. Resetting the
    // SID to "unset" shows when no create reached the driver.
    void SetUp() override {
        nt::DRIVER_OBJECT* driver = nullptr;
        ASSERT_EQ(kernel_.drivers().Load({u"Probe", ProbeEntry, {}}, u"", &driver), STATUS_SUCCESS);
        drivers_.push_back(driver);
        nt::UNICODE_STRING name{};
        nt::RtlInitUnicodeString(&name, u"\\Device\\Probe0");
        nt::DEVICE_OBJECT* device = nullptr;
        ASSERT_EQ(nt::IoCreateDevice(driver, 0, &name, nt::FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
                  STATUS_SUCCESS);
        device->Flags &= ~nt::DO_DEVICE_INITIALIZING;
        nt::RtlInitUnicodeString(&link_, u"\\DosDevices\\Probe0");
        ASSERT_EQ(nt::IoCreateSymbolicLink(&link_, &name), STATUS_SUCCESS);
        sid_of_opener = "unset";
    }
    // The link is deleted before the base TearDown unloads the driver and checks the pool.
    void TearDown() override {
        nt::IoDeleteSymbolicLink(&link_);
        KernelTest::TearDown();
    }
    // The user the driver sees open the device from the current process.
    std::string OpenersSid() {
        // Access 0 is enough to open the device, and the create alone fills `sid_of_opener`.
        const HANDLE probe = CreateFile("\\\\.\\Probe0", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(probe, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(probe));
        return sid_of_opener;
    }

    nt::UNICODE_STRING link_{};
};

// The drivers read the calling user's settings: they see the process's user, and the system
// account as no user (the default settings).
TEST_F(UserProbeTest, TheDriverSeesTheProcesssUser) {
    EXPECT_EQ(OpenersSid(), process_->registry().Token().User().ToString());
    // The SID's last part is the uid given to UserProcess: "-1000" is its last five characters.
    EXPECT_EQ(OpenersSid().rfind("-1000"), OpenersSid().size() - 5);
    BecomeProcessOf(1001);
    EXPECT_EQ(OpenersSid(), process_->registry().Token().User().ToString());
    scope_.reset();
    // A system process, whose opener the driver sees as an empty SID.
    process_ = machine_.SystemProcess();
    ConnectToKernel(*process_, kernel_);
    scope_.emplace(*process_);
    EXPECT_EQ(OpenersSid(), "");
}

// A gateway that answers every request with the status and count it is given, and remembers
// what it was asked.
class ScriptedGateway final : public DeviceGateway {
  public:
    // Records the name, access and share it was asked for and always hands back device 7, even
    // when `open_status` is a failure.
    NTSTATUS Open(std::u16string_view name, ACCESS_MASK access, ULONG share,
                  std::uint64_t* device) override {
        opened = std::u16string(name);
        opened_access = access;
        opened_share = share;
        *device = 7;
        return open_status;
    }
    // Records the device, code and input. It fills the output with 0xA0, 0xA1, and so on, as far
    // as both the buffer size and the scripted count allow. With a count of 3 and a 4-byte buffer,
    // it writes A0 A1 A2 and leaves the fourth byte alone.
    Result DeviceControl(std::uint64_t device, ULONG code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output) override {
        last_device = device;
        last_code = code;
        last_input.assign(input.begin(), input.end());
        for (std::size_t i = 0; i < output.size() && i < answer.information; ++i)
            output[i] = static_cast<std::uint8_t>(0xA0 + i);
        return answer;
    }
    // Read and write ignore their buffers and only return the scripted status and count.
    Result Read(std::uint64_t, std::span<std::uint8_t>) override { return answer; }
    Result Write(std::uint64_t, std::span<const std::uint8_t>) override { return answer; }
    NTSTATUS Close(std::uint64_t device) override {
        closed.push_back(device);
        return STATUS_SUCCESS;
    }
    // Nothing is pending in a scripted device, so there is nothing to cancel.
    NTSTATUS Cancel(std::uint64_t /*device*/) override { return STATUS_SUCCESS; }

    NTSTATUS open_status = STATUS_SUCCESS;
    Result answer;
    std::u16string opened;
    ACCESS_MASK opened_access = 0;
    ULONG opened_share = 0;
    std::uint64_t last_device = 0;
    ULONG last_code = 0;
    std::vector<std::uint8_t> last_input;
    std::vector<std::uint64_t> closed;
};

class ScriptedDeviceTest : public ::testing::Test {
  protected:
    // The gateway is set before any CreateFile, so every device open from this process goes to the
    // script rather than a kernel or host.
    ScriptedDeviceTest() { process_->SetDeviceGateway(gateway_); }

    testing::TestMachine machine_;
    std::unique_ptr<Process> process_ = machine_.UserProcess(1000);
    ProcessScope scope_{*process_};
    std::shared_ptr<ScriptedGateway> gateway_ = std::make_shared<ScriptedGateway>();
};

TEST_F(ScriptedDeviceTest, TheOpenPassesTheNameAccessAndShareAndTheCloseTheDevice) {
    // The forward slashes reach the gateway as backslashes, and the name is passed on in UTF-16.
    const HANDLE device = CreateFile("//?/QvxTch0", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(gateway_->opened, u"\\\\?\\QvxTch0");
    EXPECT_EQ(gateway_->opened_access, GENERIC_READ);
    EXPECT_EQ(gateway_->opened_share, FILE_SHARE_READ);
    EXPECT_TRUE(gateway_->closed.empty());
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_EQ(gateway_->closed, std::vector<std::uint64_t>{7});
}

TEST_F(ScriptedDeviceTest, AFailedOpenGivesItsStatussError) {
    // A name-not-found status becomes ERROR_FILE_NOT_FOUND, and no handle is left in the process.
    gateway_->open_status = STATUS_OBJECT_NAME_NOT_FOUND;
    EXPECT_EQ(CreateFile("\\\\.\\QvxTch3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(process_->HandleCount(), 0u);
}

// `information` is the count the gateway returns. `returned` is the count the caller must see.
struct StatusCase {
    const char* name;
    NTSTATUS status;
    std::uint32_t information;
    BOOL result;
    DWORD error;  // the last error after a failure
    DWORD returned;
};

const StatusCase kStatuses[] = {
    {"Success", STATUS_SUCCESS, 3, TRUE, 0, 3},
    {"Timeout", STATUS_TIMEOUT, 2, TRUE, 0, 2},
    // A warning: part of the record is there, and the call says there is more.
    {"BufferOverflow", MakeNtStatus(0x80000005), 4, FALSE, ERROR_MORE_DATA, 4},
    {"BufferTooSmall", STATUS_BUFFER_TOO_SMALL, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 0},
    {"InvalidRequest", STATUS_INVALID_DEVICE_REQUEST, 0, FALSE, ERROR_INVALID_FUNCTION, 0},
    // An error's count is not the caller's, whatever the driver left in it.
    {"ErrorWithACount", STATUS_INVALID_PARAMETER, 4, FALSE, ERROR_INVALID_PARAMETER, 0},
    // A driver's own status (customer bit) reaches the caller unchanged.
    {"DriversOwnStatus", MakeNtStatus(0xE0000001), 0, FALSE, 0xE0000001, 0},
};

class RequestStatus : public ScriptedDeviceTest,
                      public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RequestStatus, BecomesTheCallsResult) {
    const StatusCase& c = GetParam();
    // The same answer serves the control, read and write calls below.
    gateway_->answer = {c.status, c.information};
    const HANDLE device = CreateFile("\\\\.\\QvxTch0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // CTL_CODE packs the device type, access, function and method: (0x8000 << 16) | (0 << 14) |
    // (0x801 << 2) | 0 = 0x80002004.
    const DWORD code = CTL_CODE(0x8000, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
    const std::uint8_t in[2] = {0x11, 0x22};
    std::uint8_t out[4] = {};
    DWORD returned = 99;
    SetLastError(ERROR_INVALID_DATA);
    EXPECT_EQ(DeviceIoControl(device, code, in, 2, out, 4, &returned, nullptr), c.result);
    // On success the last error is left as it was. On failure it is the mapped error.
    EXPECT_EQ(GetLastError(), c.result ? ERROR_INVALID_DATA : c.error);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(gateway_->last_device, 7u);
    EXPECT_EQ(gateway_->last_code, 0x80002004u);
    EXPECT_EQ(gateway_->last_input, (std::vector<std::uint8_t>{0x11, 0x22}));

    char buffer[4] = {};
    returned = 99;
    // Read and write turn the same status into the same result and count as the control call.
    EXPECT_EQ(ReadFile(device, buffer, 4, &returned, nullptr), c.result);
    EXPECT_EQ(returned, c.returned);
    returned = 99;
    EXPECT_EQ(WriteFile(device, "abcd", 4, &returned, nullptr), c.result);
    EXPECT_EQ(returned, c.returned);
    EXPECT_TRUE(CloseHandle(device));
}

INSTANTIATE_TEST_SUITE_P(Device, RequestStatus, ::testing::ValuesIn(kStatuses),
                         [](const auto& test) { return std::string(test.param.name); });

// A code whose access bits ask for reading or writing needs a handle opened for it.
TEST_F(ScriptedDeviceTest, AControlCodesAccessBitsAreCheckedAgainstTheHandle) {
    const HANDLE reader = CreateFile("\\\\.\\QvxTch0", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    // FILE_READ_ACCESS matches the GENERIC_READ handle, so this code reaches the gateway.
    EXPECT_TRUE(DeviceIoControl(reader, CTL_CODE(0x8000, 0x801, METHOD_BUFFERED, FILE_READ_ACCESS),
                                nullptr, 0, nullptr, 0, &returned, nullptr));
    // Cleared so the next check shows whether the refused code reached the gateway.
    gateway_->last_code = 0;
    EXPECT_FALSE(DeviceIoControl(reader,
                                 CTL_CODE(0x8000, 0x802, METHOD_BUFFERED, FILE_WRITE_ACCESS),
                                 nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(gateway_->last_code, 0u);  // never sent
    EXPECT_TRUE(CloseHandle(reader));
}

// A buffer that is not there cannot be read or written: nothing reaches the device.
TEST_F(ScriptedDeviceTest, AMissingBufferWithASizeIsRefusedBeforeTheDevice) {
    const HANDLE device = CreateFile("\\\\.\\QvxTch0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    gateway_->answer = {STATUS_SUCCESS, 0};
    const DWORD code = CTL_CODE(0x8000, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
    std::uint8_t out[4] = {};
    DWORD count = 99;
    // A null input with a nonzero size is refused, and so, below, is a null output.
    EXPECT_FALSE(DeviceIoControl(device, code, nullptr, 4, out, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_FALSE(DeviceIoControl(device, code, out, 4, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(gateway_->last_code, 0u);  // never sent
    EXPECT_FALSE(ReadFile(device, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_FALSE(WriteFile(device, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    // Even refused calls set the count to 0.
    EXPECT_EQ(count, 0u);
    // No buffer and no size is a request without data.
    EXPECT_TRUE(DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &count, nullptr));
    EXPECT_EQ(gateway_->last_code, code);
    EXPECT_TRUE(CloseHandle(device));
}

// Without a kernel of its own and with no host running, a device does not exist.
TEST(DeviceWithoutHost, OpeningFailsAsAMissingFile) {
    testing::TestMachine machine;
    const std::unique_ptr<Process> process = machine.UserProcess(1000);
    ProcessScope scope(*process);
    qvx::reg::testing::TempDir runtime;
    // The caller's runtime directory is saved so the test can restore it, or unset it if there was
    // none.
    const char* previous = std::getenv("QVX_RUNTIME_DIR");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    // Points the runtime directory at an empty temporary one, where no running host can be found.
    setenv("QVX_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const HANDLE device =
        CreateFile("\\\\.\\QvxTch0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The error is read at once, before the environment is restored, so nothing in between can
    // change it.
    const DWORD error = GetLastError();
    if (saved) {
        setenv("QVX_RUNTIME_DIR", saved->c_str(), 1);
    } else {
        unsetenv("QVX_RUNTIME_DIR");
    }
    EXPECT_EQ(device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // The host-connection message says why the open failed, and is printed when the check fails.
    EXPECT_NE(LastHostConnectionMessage().find("no qvxhost is running"), std::string::npos)
        << LastHostConnectionMessage();
    EXPECT_EQ(process->HandleCount(), 0u);
}

}  // namespace
}  // namespace win
