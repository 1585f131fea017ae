// The mouse class above a pointer port: the connect and the attributes when the stack starts,
// the open it holds like the system's input thread, records through the service callback to a
// recorder and, under Xvfb, to the X server's pointer.
#include <gtest/gtest.h>

#include "platform/backends/recording_pointer_sink.h"
#include "platform/backends/xtest_pointer_sink.h"
#include "platform/nt/drivers/mouse_class_driver.h"
#include "platform/nt/drivers/tests/driver_fixture.h"
#include "platform/nt/drivers/tests/pointer_port_test_driver.h"
#include "platform/nt/pnp.h"
#include "testing/xvfb_server.h"

// Xlib's macros last.
#include <X11/Xlib.h>

namespace qvx::drivers::testing {
namespace {

using namespace nt;

// Every record built here carries these flags, and each expected record repeats them, so the class
// must pass the flags through unchanged.
constexpr USHORT kAbsolute = MOUSE_MOVE_ABSOLUTE | MOUSE_VIRTUAL_DESKTOP;

// Builds an absolute record for unit 1 with the given button transition; x and y use the 0 to
// 65535 scale that the X test divides by 65535.
MOUSE_INPUT_DATA Input(USHORT button_flags, LONG x, LONG y) {
    MOUSE_INPUT_DATA input{};
    input.UnitId = 1;
    input.Flags = kAbsolute;
    input.ButtonFlags = button_flags;
    input.LastX = x;
    input.LastY = y;
    return input;
}

// Fixture for one root device stacked as the physical device, then the pointer-port device above
// it, then the mouse class device above that.
class MouseClassTest : public DriverTest {
  protected:
    // The port driver and the class over one root device, started.
    void Build(backends::PointerSink& sink) {
        // The port driver is kept before the class driver, so the fixture's reverse-order unload
        // takes the class down first.
        DRIVER_OBJECT* port = nullptr;
        DRIVER_OBJECT* mouclass = nullptr;
        ASSERT_EQ(kernel_->drivers().Load(PointerPortTestDriverImage(), u"", &port),
                  STATUS_SUCCESS);
        Keep(port);
        ASSERT_EQ(LoadMouseClassDriver(*kernel_, sink, &mouclass), STATUS_SUCCESS);
        Keep(mouclass);
        node_ = kernel_->pnp().CreateRootDevice(u"ROOT\\QVXTCH\\0000");
        // Drivers are added in the order port, then class, which is why the port device is the
        // PDO's attached device and the class device is the port device's.
        ASSERT_EQ(kernel_->pnp().AddDrivers(node_, {port, mouclass}), STATUS_SUCCESS);
        ASSERT_EQ(kernel_->pnp().Start(node_), STATUS_SUCCESS);
        port_device_ = node_->pdo()->AttachedDevice;
        class_device_ = port_device_->AttachedDevice;
    }
    // The node is removed before the base teardown unloads the drivers; a test that removes the
    // node itself sets node_ to null so this step is skipped.
    void TearDown() override {
        if (node_ != nullptr) {
            EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
        }
        DriverTest::TearDown();
    }

    DevNode* node_ = nullptr;
    DEVICE_OBJECT* port_device_ = nullptr;
    DEVICE_OBJECT* class_device_ = nullptr;
};

// The expected attributes are the fixed values the test port driver answers with; a query on the
// port device fails because it is not a class device.
TEST_F(MouseClassTest, ConnectsOnceAsksForTheAttributesAndHoldsTheStackOpen) {
    backends::RecordingPointerSink recorder;
    Build(recorder);
    MouseClassState state;
    ASSERT_TRUE(QueryMouseClass(class_device_, &state));
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(state.input_open);
    EXPECT_EQ(state.attributes.MouseIdentifier, 4);
    EXPECT_EQ(state.attributes.NumberOfButtons, 2);
    EXPECT_EQ(state.attributes.SampleRate, 200);
    EXPECT_EQ(state.attributes.InputDataQueueLength, 100u);
    const PointerPortExtension* port = PortExtensionOf(port_device_);
    // Exactly one connect reached the port, it carries the class device, and the class holds
    // exactly one open on the stack.
    EXPECT_EQ(port->connects, 1);
    EXPECT_EQ(port->connection.ClassDeviceObject, class_device_);
    EXPECT_EQ(port->open_handles, 1);
    EXPECT_FALSE(QueryMouseClass(port_device_, &state));
}

// Two separate sends, consuming 3 and then 1 records, must reach the sink as one sequence in
// order, and the class's record count must cover both.
TEST_F(MouseClassTest, RecordsFromThePortReachTheSink) {
    backends::RecordingPointerSink recorder;
    Build(recorder);
    EXPECT_EQ(SendToClass(port_device_,
                          {Input(MOUSE_LEFT_BUTTON_DOWN, 32768, 16384), Input(0, 40000, 20000),
                           Input(MOUSE_LEFT_BUTTON_UP, 40000, 20000)}),
              3u);
    EXPECT_EQ(SendToClass(port_device_, {Input(MOUSE_RIGHT_BUTTON_DOWN, 0, 65535)}), 1u);
    const std::vector<backends::PointerRecord> expected = {
        {kAbsolute, backends::kLeftButtonDown, 32768, 16384},
        {kAbsolute, 0, 40000, 20000},
        {kAbsolute, backends::kLeftButtonUp, 40000, 20000},
        {kAbsolute, backends::kRightButtonDown, 0, 65535},
    };
    EXPECT_EQ(recorder.records(), expected);
    MouseClassState state;
    QueryMouseClass(class_device_, &state);
    EXPECT_EQ(state.records, 4u);
}

TEST_F(MouseClassTest, RemovalClosesTheOpenItHeld) {
    backends::RecordingPointerSink recorder;
    Build(recorder);
    const PointerPortExtension* port = PortExtensionOf(port_device_);
    ASSERT_EQ(port->open_handles, 1);
    // Query-remove closes it; a cancelled removal opens it again.
    EXPECT_EQ(kernel_->pnp().Send(node_, IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(port->open_handles, 0);
    EXPECT_EQ(kernel_->pnp().Send(node_, IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS);
    // The open count is checked only after 10 ms of virtual time have run following the cancelled
    // removal.
    clock_.run_for(std::chrono::milliseconds(10));
    EXPECT_EQ(port->open_handles, 1);
}

// Under a real X server: a record sent by the port moves the server's pointer and presses its
// button, read back from the server. Blocking waits here are real I/O guarded by the server
// helper's own time-outs.
TEST_F(MouseClassTest, ARecordMovesTheXPointer) {
    // Skipped without Xvfb; why_not carries the start or connect failure into the assertion
    // message.
    if (!backends::testing::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    std::string why_not;
    auto server = backends::testing::XvfbServer::Start(why_not);
    ASSERT_NE(server, nullptr) << why_not;
    auto sink = backends::XTestPointerSink::Create(server->display().c_str(), why_not);
    ASSERT_NE(sink, nullptr) << why_not;
    // Same stack as the other tests, but the class feeds the XTest sink connected to this server.
    Build(*sink);
    // 16384 * 1023 / 65535 = 255.75 -> 256; 49152 * 767 / 65535 = 575.26 -> 575.
    EXPECT_EQ(SendToClass(port_device_, {Input(MOUSE_LEFT_BUTTON_DOWN, 16384, 49152)}), 1u);
    // The sink is synced before each query so the server has handled the sent record when it is
    // read back.
    sink->sync();
    // A second connection observes the pointer independently of the sink's own connection.
    Display* observer = XOpenDisplay(server->display().c_str());
    ASSERT_NE(observer, nullptr);
    Window root = 0;
    Window child = 0;
    int x = -1;
    int y = -1;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    XQueryPointer(observer, DefaultRootWindow(observer), &root, &child, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(x, 256);
    EXPECT_EQ(y, 575);
    // Button 1 is held after the left-button-down record and released after the up record.
    EXPECT_NE(mask & Button1Mask, 0u);
    SendToClass(port_device_, {Input(MOUSE_LEFT_BUTTON_UP, 16384, 49152)});
    sink->sync();
    XQueryPointer(observer, DefaultRootWindow(observer), &root, &child, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(mask & Button1Mask, 0u);
    XCloseDisplay(observer);
    // The node is removed here while the sink and server, which are locals, still exist; node_ is
    // cleared so TearDown does not remove it again after they are gone.
    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    node_ = nullptr;
}

}  // namespace
}  // namespace qvx::drivers::testing
