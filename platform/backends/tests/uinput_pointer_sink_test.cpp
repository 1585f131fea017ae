// The uinput pointer device, read back through its event device. Runs only where this process
// may make uinput devices.
#include "platform/backends/uinput_pointer_sink.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvx::backends {
namespace {

struct Event {
    unsigned int type;
    unsigned int code;
    int value;
    friend bool operator==(const Event&, const Event&) = default;
};

class UinputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UinputWritable()) GTEST_SKIP() << kUinputPath << " is not writable here";
        std::string why_not;
        sink_ = UinputPointerSink::Create(why_not);
        ASSERT_NE(sink_, nullptr) << why_not;
        fd_ = ::open(sink_->device_node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd_, 0) << sink_->device_node();
        ASSERT_EQ(libevdev_new_from_fd(fd_, &dev_), 0);
    }
    void TearDown() override {
        if (dev_ != nullptr) libevdev_free(dev_);
        if (fd_ >= 0) ::close(fd_);
    }
    // The events up to and including the next SYN_REPORT (guarded against hangs).
    std::vector<Event> NextFrame() {
        std::vector<Event> events;
        for (;;) {
            input_event ev{};
            const int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == -EAGAIN) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0) return events;
                continue;
            }
            if (rc != LIBEVDEV_READ_STATUS_SUCCESS) return events;
            events.push_back({ev.type, ev.code, ev.value});
            if (ev.type == EV_SYN && ev.code == SYN_REPORT) return events;
        }
    }

    std::unique_ptr<UinputPointerSink> sink_;
    int fd_ = -1;
    libevdev* dev_ = nullptr;
};

TEST_F(UinputTest, TheDeviceIsAnAbsoluteMouseNotATouchscreen) {
    EXPECT_STREQ(libevdev_get_name(dev_), "Qvx Touchscreen");
    for (const unsigned int axis : {ABS_X, ABS_Y}) {
        ASSERT_TRUE(libevdev_has_event_code(dev_, EV_ABS, axis));
        EXPECT_EQ(libevdev_get_abs_minimum(dev_, axis), 0);
        EXPECT_EQ(libevdev_get_abs_maximum(dev_, axis), 65535);
        EXPECT_EQ(libevdev_get_abs_resolution(dev_, axis), kUinputAxisResolution);
    }
    EXPECT_TRUE(libevdev_has_event_code(dev_, EV_KEY, BTN_LEFT));
    EXPECT_TRUE(libevdev_has_event_code(dev_, EV_KEY, BTN_RIGHT));
    EXPECT_FALSE(libevdev_has_event_code(dev_, EV_KEY, BTN_TOUCH));
    EXPECT_FALSE(libevdev_has_property(dev_, INPUT_PROP_DIRECT));
}

TEST_F(UinputTest, EachRecordIsOneFrame) {
    sink_->deliver({kPointerAbsolute | kPointerVirtualDesktop, kLeftButtonDown, 1000, 2000});
    EXPECT_EQ(NextFrame(), (std::vector<Event>{{EV_ABS, ABS_X, 1000},
                                               {EV_ABS, ABS_Y, 2000},
                                               {EV_KEY, BTN_LEFT, 1},
                                               {EV_SYN, SYN_REPORT, 0}}));
    sink_->deliver({kPointerAbsolute | kPointerVirtualDesktop, kLeftButtonUp, 1000, 2000});
    // The kernel drops axis values that did not change.
    EXPECT_EQ(NextFrame(), (std::vector<Event>{{EV_KEY, BTN_LEFT, 0}, {EV_SYN, SYN_REPORT, 0}}));
}

// What the destructor sends before the device goes away: the held buttons' release as one frame.
TEST_F(UinputTest, ReleasingLetsGoOfTheHeldButtonsInOneFrame) {
    sink_->deliver({kPointerAbsolute | kPointerVirtualDesktop, kLeftButtonDown, 1000, 2000});
    sink_->deliver({kPointerAbsolute | kPointerVirtualDesktop, kRightButtonDown, 1000, 2000});
    NextFrame();
    NextFrame();
    sink_->ReleaseHeldButtons();
    EXPECT_EQ(NextFrame(),
              (std::vector<Event>{
                  {EV_KEY, BTN_LEFT, 0}, {EV_KEY, BTN_RIGHT, 0}, {EV_SYN, SYN_REPORT, 0}}));
    // Nothing is held now: a second release sends nothing, so the next frame is the move.
    sink_->ReleaseHeldButtons();
    sink_->deliver({kPointerAbsolute | kPointerVirtualDesktop, 0, 3000, 2000});
    EXPECT_EQ(NextFrame(), (std::vector<Event>{{EV_ABS, ABS_X, 3000}, {EV_SYN, SYN_REPORT, 0}}));
}

}  // namespace
}  // namespace qvx::backends
