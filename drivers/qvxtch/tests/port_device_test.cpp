// The pointer-port device as the system sees it: the mouse class's internal requests, the WMI
// port information block, power requests, the error log's size rule and running out of
// pointer-port names.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/qvxtch/kernel_bindings.h"
#include "drivers/qvxtch/tests/qvxtch_fixture.h"
#include "platform/base/strings.h"
#include "platform/nt/drivers/mouse_control_codes.h"
#include "platform/nt/event.h"
#include "platform/nt/io_build.h"
#include "platform/nt/io_call.h"
#include "platform/nt/object_names.h"
#include "platform/nt/power.h"
#include "platform/nt/wait.h"
#include "platform/nt/wmi.h"

namespace qvxtch::testing {
namespace {


// The WMI data block the pointer-port device registers for its port information; the tests query
// and set it only by this GUID, and exactly one instance is expected to answer.
const GUID kPortInformation{
    0x4731F89C, 0x71CB, 0x11D1, {0xA5, 0x2C, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};

// SetUp starts one controller on COM1 under the one-touchscreen layout and runs until the port has
// started, so every test here finds PointerPort0 ready.
class PortDeviceTest : public QvxTchTest {
  protected:
    void SetUp() override {
        AddController(1);
        Boot(OneTouchscreen());
        RunUntilStarted();
    }
    // Sends an internal device-control request with zero-filled input and output buffers of the
    // given sizes straight to PointerPort0, bypassing the mouse class, and returns the completion
    // status.
    NTSTATUS Internal(std::uint32_t code, std::size_t input_size, std::size_t output_size) {
        std::vector<std::uint8_t> input(input_size), output(output_size);
        nt::KEVENT done;
        nt::KeInitializeEvent(&done, nt::NotificationEvent, nt::FALSE);
        nt::IO_STATUS_BLOCK status{};
        nt::DEVICE_OBJECT* port = PointerPort(0);
        nt::IRP* irp = nt::IoBuildDeviceIoControlRequest(
            code, port, input.data(), static_cast<nt::ULONG>(input_size), output.data(),
            static_cast<nt::ULONG>(output_size), nt::TRUE, &done, &status);
        // The status block is written only when the request completes; it starts zeroed, which
        // reads as STATUS_SUCCESS, so skipping the wait on a pending request would report success
        // whatever the driver did.
        if (nt::IoCallDriver(port, irp) == STATUS_PENDING) {
            nt::KeWaitForSingleObject(&done, nt::Executive, nt::KernelMode, nt::FALSE, nullptr);
        }
        return status.Status;
    }
};

TEST_F(PortDeviceTest, MouseClassRequests) {
    struct Case {
        const char* name;
        std::uint32_t code;
        std::size_t input_size;
        std::size_t output_size;
        NTSTATUS expected;
    };
    // Cases run in order against the same started port. The mouse class connected during boot, so
    // a further connect is refused. 11 bytes is one short of the 12 the attributes answer needs,
    // and 0x000F0FFF is simply a code outside this list.
    const Case cases[] = {
        {"attributes", nt::IOCTL_MOUSE_QUERY_ATTRIBUTES, 0, 12, STATUS_SUCCESS},
        {"attributes, short buffer", nt::IOCTL_MOUSE_QUERY_ATTRIBUTES, 0, 11,
         STATUS_BUFFER_TOO_SMALL},
        {"second connect", nt::IOCTL_INTERNAL_MOUSE_CONNECT, sizeof(nt::CONNECT_DATA), 0,
         STATUS_SHARING_VIOLATION},
        {"disconnect", nt::IOCTL_INTERNAL_MOUSE_DISCONNECT, 0, 0, STATUS_NOT_IMPLEMENTED},
        {"enable", nt::IOCTL_INTERNAL_MOUSE_ENABLE, 0, 0, STATUS_SUCCESS},
        {"disable", nt::IOCTL_INTERNAL_MOUSE_DISABLE, 0, 0, STATUS_SUCCESS},
        {"other", 0x000F0FFF, 0, 0, STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Internal(c.code, c.input_size, c.output_size), c.expected) << c.name;
    }
}

TEST_F(PortDeviceTest, WmiPortInformationIsReadOnlyAndTwentyBytes) {
    // Without a size argument the query offers enough room, so the whole 20-byte block comes back.
    const auto results = kernel_->wmi().QueryDataBlock(kPortInformation);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, STATUS_SUCCESS);
    ASSERT_EQ(results[0].data.size(), 20u);
    // The block is five 32-bit fields; the check compares them together so one mismatch shows the
    // whole record.
    std::uint32_t fields[5];
    std::memcpy(fields, results[0].data.data(), sizeof fields);
    // connector type, data queue size, error count, buttons, hardware type
    EXPECT_EQ(std::vector<std::uint32_t>(fields, fields + 5),
              (std::vector<std::uint32_t>{0, 100, 0, 2, 0}));

    // One byte short: the query fails and reports the 20 bytes it needs, so the caller can ask
    // again with the right size.
    const auto small = kernel_->wmi().QueryDataBlock(kPortInformation, 19);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0].size_needed, 20u);
    // A set with the right length is still refused, so the block cannot be changed through WMI.
    EXPECT_EQ(kernel_->wmi().SetDataBlock(kPortInformation, std::vector<std::uint8_t>(20)),
              STATUS_WMI_READ_ONLY);
}

TEST_F(PortDeviceTest, DevicePowerStatesAreRecorded) {
    EXPECT_EQ(kernel_->power().SendDevicePower(node_, nt::IRP_MN_SET_POWER, nt::PowerDeviceD3),
              STATUS_SUCCESS);
    // After each change the state recorded on the device object is read back, not the state the
    // request asked for.
    EXPECT_EQ(nt::DevicePowerStateOf(PointerPort(0)), nt::PowerDeviceD3);
    EXPECT_EQ(kernel_->power().SendDevicePower(node_, nt::IRP_MN_SET_POWER, nt::PowerDeviceD0),
              STATUS_SUCCESS);
    EXPECT_EQ(nt::DevicePowerStateOf(PointerPort(0)), nt::PowerDeviceD0);
}

TEST_F(PortDeviceTest, AnInsertionStringThatWouldPassTheLimitIsLeftOut) {
    // 48 bytes of entry leave 104: 51 characters and their terminator.
    const std::u16string fits(51, u'x');
    // 52 characters need 106 bytes with the terminator, two past the room left, so the entry is
    // still written but without its string.
    const std::u16string too_long(52, u'y');
    WriteLogEntry(PointerPort(0), 0xE0070009, LogSite::protocol, fits);
    WriteLogEntry(PointerPort(0), 0xE0070009, LogSite::protocol, too_long);
    const auto entries = EntriesWithCode(0xE0070009);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strings, std::vector<std::u16string>{fits});
    EXPECT_TRUE(entries[1].strings.empty());
    EXPECT_NE(entries[0].unique_value, 0u);
}

// No SetUp boot here, so the test can take the names before QvxTch loads.
class PointerPortNamesTest : public QvxTchTest {};

TEST_F(PointerPortNamesTest, NoFreePointerPortNameIsLoggedAndTheDriverStillLoads) {
    AddController(1);
    LoadSerialDriver();
    // Another driver's devices hold every name.
    nt::DEVICE_OBJECT* holder = nullptr;
    // Whatever driver was kept first only owns the placeholder devices; it takes no part in the
    // test.
    nt::DRIVER_OBJECT* any_driver = loaded_.front();
    std::vector<std::u16string> names;
    for (int i = 0; i < 64; ++i) {
        // Names are built from the full number, so PointerPort10 through PointerPort63 are taken
        // as well as the one-digit names.
        names.push_back(u"\\Device\\PointerPort" + qvx::Utf8ToUtf16(std::to_string(i)));
        nt::UNICODE_STRING name{};
        nt::RtlInitUnicodeString(&name, names.back().c_str());
        ASSERT_EQ(nt::IoCreateDevice(any_driver, 0, &name, 0, 0, nt::FALSE, &holder),
                  STATUS_SUCCESS);
    }
    // With no pointer port below it the mouse class cannot start; QvxTch itself loaded.
    Boot(OneTouchscreen(), /*with_serial=*/false, /*expect_started=*/false);
    const auto entries = EntriesWithCode(kLogTooManyPointerPorts);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              "Too many PointerPort devices are defined.  Could not create "
              "device:\\Device\\PointerPort63.");
    // QvxTch's device goes first; then the placeholders are deleted so the fixture's teardown
    // finds only its own devices.
    RemoveDevice();
    for (nt::DEVICE_OBJECT* device = any_driver->DeviceObject; device != nullptr;) {
        // The next link is read before the delete, since a deleted device can no longer be
        // followed.
        nt::DEVICE_OBJECT* next = device->NextDevice;
        if (nt::DeviceName(device).starts_with(u"\\Device\\PointerPort"))
            nt::IoDeleteDevice(device);
        device = next;
    }
}

}  // namespace
}  // namespace qvxtch::testing
