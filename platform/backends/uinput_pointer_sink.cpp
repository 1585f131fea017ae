// The uinput pointer device.
#include "platform/backends/uinput_pointer_sink.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/log.h"

namespace qvx::backends {
namespace {

// Builds a libevdev description that serves only as a template for the uinput device, and the
// caller frees it. Both axes share one absinfo, so X and Y get the same range 0..kDesktopUnitsMax
// and the same resolution. Buttons take no absinfo, hence nullptr.
libevdev* DescribeDevice() {
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, kUinputDeviceName);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    input_absinfo axis{};
    axis.minimum = 0;
    axis.maximum = kDesktopUnitsMax;
    axis.resolution = kUinputAxisResolution;
    libevdev_enable_event_code(dev, EV_ABS, ABS_X, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &axis);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
    return dev;
}

}  // namespace

// Checks write permission on the uinput node without opening it, so a true result does not
// guarantee that creating the device will succeed.
bool UinputWritable() {
    return ::access(kUinputPath, W_OK) == 0;
}

std::unique_ptr<UinputPointerSink> UinputPointerSink::Create(std::string& why_not) {
    libevdev* dev = DescribeDevice();
    libevdev_uinput* device = nullptr;
    // With LIBEVDEV_UINPUT_OPEN_MANAGED, libevdev opens the uinput node itself and closes it when
    // the device is destroyed.
    const int rc = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    // The template is freed on both paths, before rc is checked.
    libevdev_free(dev);
    if (rc < 0) {
        why_not =
            std::string("no uinput device through ") + kUinputPath + ": " + std::strerror(-rc);
        return nullptr;
    }
    return std::unique_ptr<UinputPointerSink>(new UinputPointerSink(device));
}

UinputPointerSink::~UinputPointerSink() {
    // Buttons are released while the device still exists, because after libevdev_uinput_destroy
    // nothing can be written to it.
    ReleaseHeldButtons();
    libevdev_uinput_destroy(device_);
}

void UinputPointerSink::ReleaseHeldButtons() {
    std::lock_guard held(mutex_);
    const std::uint16_t release = held_.ReleaseFlags();
    if (release == 0) return;
    // A record that carries only the release flags and no absolute flag, so Emit writes just
    // button-up events and one SYN_REPORT.
    Emit({0, release, 0, 0});
}

std::string UinputPointerSink::name() const {
    return std::string("uinput device ") + kUinputDeviceName + " (" + device_node() + ")";
}

std::string UinputPointerSink::device_node() const {
    const char* node = libevdev_uinput_get_devnode(device_);
    return node != nullptr ? node : "no device node";
}

void UinputPointerSink::deliver(const PointerRecord& record) {
    std::lock_guard held(mutex_);
    Emit(record);
}

// The device has no relative axes; a relative record's buttons still count.
void UinputPointerSink::Emit(const PointerRecord& record) {
    // held_ takes the record's buttons before any write and whether or not the writes succeed, so
    // ReleaseHeldButtons later releases whatever this record pressed.
    held_.Apply(record.button_flags);
    int rc = 0;
    // Stops at the first failure: once rc is nonzero, later events, including SYN_REPORT, are
    // skipped, and only that first error is logged.
    auto emit = [&](unsigned int type, unsigned int code, int value) {
        if (rc == 0) rc = libevdev_uinput_write_event(device_, type, code, value);
    };
    if (record.flags & kPointerAbsolute) {
        // Out-of-range coordinates are pinned to the axis range: x = 70000 becomes 65535 and x =
        // -5 becomes 0.
        emit(EV_ABS, ABS_X, std::clamp(record.x, 0, kDesktopUnitsMax));
        emit(EV_ABS, ABS_Y, std::clamp(record.y, 0, kDesktopUnitsMax));
    }
    // Down is written before Up, so a record that has both for one button gives a press and then a
    // release in the same frame.
    if (record.button_flags & kLeftButtonDown) emit(EV_KEY, BTN_LEFT, 1);
    if (record.button_flags & kLeftButtonUp) emit(EV_KEY, BTN_LEFT, 0);
    if (record.button_flags & kRightButtonDown) emit(EV_KEY, BTN_RIGHT, 1);
    if (record.button_flags & kRightButtonUp) emit(EV_KEY, BTN_RIGHT, 0);
    emit(EV_SYN, SYN_REPORT, 0);
    if (rc < 0) {
        Log(LogLevel::Warning, "uinput pointer",
            std::string("writing an event failed: ") + std::strerror(-rc));
    }
}

}  // namespace qvx::backends
