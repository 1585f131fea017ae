// A kernel-mode client above the serial port driver, on a port served by a pty: it opens the port
// by its DOS name, sets it up with control requests and reads and writes with requests of its
// own, exactly as a driver does with a real port, while the test plays the device at the pty's
// master side. Real clock and real I/O; the waits only guard against hangs.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/drivers/tests/driver_fixture.h"
#include "platform/nt/event.h"
#include "platform/nt/file_object.h"
#include "platform/nt/io_build.h"
#include "platform/nt/io_call.h"
#include "platform/nt/wait.h"

namespace qvx::drivers::testing {
namespace {

using namespace nt;

constexpr int kGuardMs = 20000;

struct Transferred {
    NTSTATUS status;
    std::string bytes;
};

NTSTATUS SignalEvent(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// What a driver holds of an open port, and the requests it sends to it.
class PortClient {
  public:
    NTSTATUS Open(const char16_t* name) {
        UNICODE_STRING text{};
        RtlInitUnicodeString(&text, name);
        return IoGetDeviceObjectPointer(&text, FILE_ALL_ACCESS, &file_, &device_);
    }
    void Close() {
        if (file_ != nullptr) ObDereferenceObject(file_);
        file_ = nullptr;
    }
    template <class Record>
    NTSTATUS Set(ULONG code, const Record& record) {
        Record copy = record;
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK status{};
        IRP* irp = IoBuildDeviceIoControlRequest(code, device_, &copy, sizeof(copy), nullptr, 0,
                                                 FALSE, &done, &status);
        if (IoCallDriver(device_, irp) == STATUS_PENDING) {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
        return status.Status;
    }
    // A read or write in a request of the driver's own, into a buffer of its own.
    Transferred Transfer(UCHAR major, std::string data, ULONG length) {
        data.resize(std::max<std::size_t>(data.size(), length));
        IRP* irp = IoAllocateIrp(device_->StackSize, FALSE);
        irp->AssociatedIrp.SystemBuffer = data.data();
        IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->FileObject = file_;
        next->Parameters.Read.Length = length;
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
        if (IoCallDriver(device_, irp) == STATUS_PENDING) {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
        const Transferred result{irp->IoStatus.Status, data.substr(0, irp->IoStatus.Information)};
        IoFreeIrp(irp);
        return result;
    }

  private:
    FILE_OBJECT* file_ = nullptr;
    DEVICE_OBJECT* device_ = nullptr;
};

class SerialPtyTest : public KernelOn<qvx::RealClock> {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        const std::string path = ::ptsname(master_);
        observer_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(observer_, 0);
        DRIVER_OBJECT* driver = nullptr;
        ASSERT_EQ(LoadSerialDriver(*kernel_, {SerialPortConfig::Tty(1, path)}, &driver),
                  STATUS_SUCCESS);
        Keep(driver);
    }
    void TearDown() override {
        client_.Close();
        KernelOn::TearDown();
        ::close(observer_);
        ::close(master_);
    }
    std::string ReadAtDevice(std::size_t size) {
        std::string got;
        while (got.size() < size) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, kGuardMs) <= 0) break;
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    termios Observed() const {
        termios t{};
        ::tcgetattr(observer_, &t);
        return t;
    }

    int master_ = -1;
    int observer_ = -1;
    PortClient client_;
};

TEST_F(SerialPtyTest, ADriverSetsUpReadsAndWritesThePtyAsARealPort) {
    ASSERT_EQ(client_.Open(u"\\DosDevices\\COM1"), STATUS_SUCCESS);
    ASSERT_EQ(client_.Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{19200}), STATUS_SUCCESS);
    ASSERT_EQ(client_.Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BITS_2, 2, 7}),
              STATUS_SUCCESS);
    ASSERT_EQ(client_.Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{0, 0, kGuardMs, 0, 0}),
              STATUS_SUCCESS);
    // The settings are on the terminal: 19200 baud, two stop bits. (A Linux pty keeps every
    // character eight bits wide without parity whatever it is told, so those two cannot be seen
    // here; the termios mapping's own tests cover them.)
    const termios t = Observed();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);

    const Transferred written = client_.Transfer(IRP_MJ_WRITE, "\x01Z\r", 3);
    EXPECT_EQ(written.status, STATUS_SUCCESS);
    EXPECT_EQ(ReadAtDevice(3), "\x01Z\r");
    ASSERT_EQ(::write(master_,
                      "\x01"
                      "0\r",
                      3),
              3);
    const Transferred read = client_.Transfer(IRP_MJ_READ, "", 3);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.bytes,
              "\x01"
              "0\r");
}

TEST_F(SerialPtyTest, APortTheDriverHoldsIsAccessDeniedToUserMode) {
    ASSERT_EQ(client_.Open(u"\\DosDevices\\COM1"), STATUS_SUCCESS);
    HANDLE handle = nullptr;
    EXPECT_EQ(process().CreateFile(u"\\\\.\\COM1", 0, 0, &handle), STATUS_ACCESS_DENIED);
    client_.Close();
    EXPECT_EQ(process().CreateFile(u"\\\\.\\COM1", 0, 0, &handle), STATUS_SUCCESS);
    process().CloseHandle(handle);
}

TEST_F(SerialPtyTest, AReadWithNothingArrivingEndsAtItsTotalTimeout) {
    ASSERT_EQ(client_.Open(u"\\DosDevices\\COM1"), STATUS_SUCCESS);
    ASSERT_EQ(client_.Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{0, 0, 50, 0, 0}),
              STATUS_SUCCESS);
    const Transferred read = client_.Transfer(IRP_MJ_READ, "", 1);
    EXPECT_EQ(read.status, STATUS_TIMEOUT);
    EXPECT_EQ(read.bytes, "");
}

}  // namespace
}  // namespace qvx::drivers::testing
