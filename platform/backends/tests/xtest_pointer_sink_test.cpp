// The X pointer sink under a real X server (Xvfb, started by the test): records move the pointer
// and press buttons, read back from the server. And the desktop-to-pixel mapping by itself.
#include "platform/backends/xtest_pointer_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backends/pointer_sink_chooser.h"
#include "testing/xvfb_server.h"

// Xlib's macros last.
#include <X11/Xlib.h>

namespace qvx::backends {
namespace {

// Tests the X pointer sink in two parts. DesktopUnitsToPixel is checked alone on hand-picked
// values. XTestPointerSink is run against one Xvfb server shared by the whole suite, and the
// pointer is read back through a second connection. The server starts once in SetUpTestSuite; when
// Xvfb is missing, SetUp skips, and when the start fails, SetUp fails with the recorded error.
// Each step delivers a record, calls sync, and then queries position and buttons from the
// observer.
struct MappingCase {
    std::int32_t units;
    int pixels;
    int expected;
};

TEST(DesktopUnitsToPixel, SpansTheScreenRoundingToTheNearestPixel) {
    // The expected values follow units * (pixels - 1) / 65535, rounded to the nearest pixel, with
    // units outside 0 to 65535 clamped to the screen edges.
    const MappingCase cases[] = {
        {0, 1024, 0},       {65535, 1024, 1023},
        {32768, 1024, 512},  // 32768 * 1023 / 65535 = 511.5078
        {16384, 768, 192},   // 16384 * 767 / 65535 = 191.7559
        {100, 1024, 2},      // 100 * 1023 / 65535 = 1.561
        {-5, 1024, 0},       // clamped
        {70000, 768, 767},   // clamped
        {40000, 1, 0},       // a one-pixel screen
    };
    for (const MappingCase& c : cases) {
        EXPECT_EQ(DesktopUnitsToPixel(c.units, c.pixels), c.expected)
            << c.units << " units on " << c.pixels << " pixels";
    }
}

class XvfbPointerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!testing::XvfbServer::Installed()) return;
        // On failure Start leaves its reason in start_error_ for SetUp to report; release passes
        // ownership to server_, which TearDownTestSuite deletes.
        server_ = testing::XvfbServer::Start(start_error_).release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!testing::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server_, nullptr) << start_error_;
        // A connection of its own lets the queries read the server's state rather than go through
        // the sink.
        observer_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(observer_, nullptr);
    }
    void TearDown() override {
        if (observer_ != nullptr) XCloseDisplay(observer_);
    }

    struct Pointer {
        int x;
        int y;
        unsigned int buttons;  // of Button1Mask | Button2Mask | Button3Mask
    };
    Pointer QueryPointer() {
        Window root = 0;
        Window child = 0;
        int root_x = -1;
        int root_y = -1;
        int window_x = 0;
        int window_y = 0;
        unsigned int mask = 0;
        XQueryPointer(observer_, DefaultRootWindow(observer_), &root, &child, &root_x, &root_y,
                      &window_x, &window_y, &mask);
        // Only the three button masks are kept, so modifier bits in the mask cannot break the
        // compares.
        return {root_x, root_y, mask & (Button1Mask | Button2Mask | Button3Mask)};
    }

    static testing::XvfbServer* server_;
    static std::string start_error_;
    Display* observer_ = nullptr;
};

testing::XvfbServer* XvfbPointerTest::server_ = nullptr;
std::string XvfbPointerTest::start_error_;

// Flags of an absolute record; its coordinates are desktop units, which become pixels as the
// mapping test checks.
constexpr std::uint16_t kAbs = kPointerAbsolute | kPointerVirtualDesktop;

struct Step {
    const char* what;
    PointerRecord record;
    int x;  // expected pixel on the 1024x768 screen
    int y;
    unsigned int buttons;
};

// One touch sequence; each step's state follows from the steps before it.
const Step kSteps[] = {
    {"move to the centre", {kAbs, 0, 32768, 16384}, 512, 192, 0},
    {"move to the top left corner", {kAbs, 0, 0, 0}, 0, 0, 0},
    {"move to the bottom right corner", {kAbs, 0, 65535, 65535}, 1023, 767, 0},
    // 16384 * 1023 / 65535 = 255.75; 49152 * 767 / 65535 = 575.26
    {"left press", {kAbs, kLeftButtonDown, 16384, 49152}, 256, 575, Button1Mask},
    {"drag", {kAbs, 0, 65535, 0}, 1023, 0, Button1Mask},
    {"left release", {kAbs, kLeftButtonUp, 65535, 0}, 1023, 0, 0},
    {"right press", {kAbs, kRightButtonDown, 100, 200}, 2, 2, Button3Mask},
    {"right release", {kAbs, kRightButtonUp, 100, 200}, 2, 2, 0},
    {"relative move by pixels", {0, 0, 10, 20}, 12, 22, 0},
};

TEST_F(XvfbPointerTest, RecordsMoveTheServersPointerAndPressItsButtons) {
    std::string why_not;
    auto sink = XTestPointerSink::Create(server_->display().c_str(), why_not);
    ASSERT_NE(sink, nullptr) << why_not;
    // Steps share one sink and depend on each other: the relative step adds 10 and 20 to (2, 2),
    // where the right release left the pointer, to reach (12, 22).
    for (const Step& step : kSteps) {
        sink->deliver(step.record);
        sink->sync();
        const Pointer pointer = QueryPointer();
        EXPECT_EQ(pointer.x, step.x) << step.what;
        EXPECT_EQ(pointer.y, step.y) << step.what;
        EXPECT_EQ(pointer.buttons, step.buttons) << step.what;
    }
}

// Records that leave buttons down, paired with the button mask the server must show before the
// sink goes away.
struct HeldAtClose {
    const char* name;
    std::vector<PointerRecord> records;
    unsigned int held;  // the buttons the server holds before the sink closes
};

const HeldAtClose kHeldAtClose[] = {
    {"LeftInTheMiddleOfADrag",
     {{kAbs, kLeftButtonDown, 16384, 49152}, {kAbs, 0, 32768, 49152}},
     Button1Mask},
    {"Right", {{kAbs, kRightButtonDown, 32768, 49152}}, Button3Mask},
    {"Both",
     {{kAbs, kLeftButtonDown, 32768, 49152}, {kAbs, kRightButtonDown, 32768, 49152}},
     Button1Mask | Button3Mask},
};

// Closing in the middle of a stroke lets go of the buttons and leaves the pointer where it is:
// 32768 * 1023 / 65535 = 511.5 -> 512, 49152 * 767 / 65535 = 575.26 -> 575.
TEST_F(XvfbPointerTest, ClosingReleasesTheButtonsItHolds) {
    // Each case builds its own sink, and the one before it has already been destroyed and checked
    // as released, so no case inherits held buttons.
    for (const HeldAtClose& c : kHeldAtClose) {
        SCOPED_TRACE(c.name);
        std::string why_not;
        auto sink = XTestPointerSink::Create(server_->display().c_str(), why_not);
        ASSERT_NE(sink, nullptr) << why_not;
        for (const PointerRecord& record : c.records)
            sink->deliver(record);
        sink->sync();
        EXPECT_EQ(QueryPointer().buttons, c.held);
        // Destroying the sink must send the releases; every case's last record is at 32768, 49152,
        // which fixes the position checked below.
        sink.reset();
        const Pointer after = QueryPointer();
        EXPECT_EQ(after.buttons, 0u);
        EXPECT_EQ(after.x, 512);
        EXPECT_EQ(after.y, 575);
    }
}

TEST_F(XvfbPointerTest, TheChooserTakesTheDisplayWhenUinputIsNotThere) {
    PointerSinkOptions options;
    // With uinput ruled out, the chooser must pick the X sink and say why in its reason.
    options.try_uinput = false;
    options.display = server_->display();
    const PointerSinkChoice choice = ChoosePointerSink(options);
    EXPECT_EQ(choice.sink->name(), "X pointer on " + server_->display());
    EXPECT_NE(choice.reason.find("uinput not wanted"), std::string::npos) << choice.reason;
}

}  // namespace
}  // namespace qvx::backends
