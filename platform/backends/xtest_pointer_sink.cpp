// The X pointer through XTest.
#include "platform/backends/xtest_pointer_sink.h"

#include <algorithm>
#include <cstdint>

// Xlib's headers define macros such as None and Status; they come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qvx::backends {

int DesktopUnitsToPixel(std::int32_t units, int pixels) {
    if (pixels <= 1) return 0;
    const std::int64_t clamped = std::clamp<std::int64_t>(units, 0, kDesktopUnitsMax);
    return static_cast<int>((clamped * (pixels - 1) + kDesktopUnitsMax / 2) / kDesktopUnitsMax);
}

std::unique_ptr<XTestPointerSink> XTestPointerSink::Create(const char* display_name,
                                                           std::string& why_not) {
    const char* shown = display_name != nullptr ? display_name : XDisplayName(nullptr);
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) {
        why_not = std::string("the X display '") + shown + "' does not open";
        return nullptr;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        why_not = std::string("the X display '") + shown + "' has no XTest extension";
        return nullptr;
    }
    return std::unique_ptr<XTestPointerSink>(new XTestPointerSink(display, shown));
}

// FIXME: the screen's size is read once; a resize through RandR while the host runs is not
// followed yet.
XTestPointerSink::XTestPointerSink(_XDisplay* display, std::string display_name)
    : display_(display),
      display_name_(std::move(display_name)),
      screen_(DefaultScreen(display)),
      width_(DisplayWidth(display, screen_)),
      height_(DisplayHeight(display, screen_)) {}

XTestPointerSink::~XTestPointerSink() {
    const std::uint16_t release = held_.ReleaseFlags();
    if (release != 0) {
        Send({0, release, 0, 0});
        XSync(display_, False);
    }
    XCloseDisplay(display_);
}

void XTestPointerSink::deliver(const PointerRecord& record) {
    std::lock_guard held(mutex_);
    Send(record);
    XFlush(display_);
}

// The X screen is the whole desktop, so records with and without the virtual-desktop flag map
// the same way. Relative records move by pixels.
void XTestPointerSink::Send(const PointerRecord& record) {
    held_.Apply(record.button_flags);
    if (record.flags & kPointerAbsolute) {
        XTestFakeMotionEvent(display_, screen_, DesktopUnitsToPixel(record.x, width_),
                             DesktopUnitsToPixel(record.y, height_), CurrentTime);
    } else if (record.x != 0 || record.y != 0) {
        XTestFakeRelativeMotionEvent(display_, record.x, record.y, CurrentTime);
    }
    static constexpr struct {
        std::uint16_t flag;
        unsigned int button;
        bool press;
    } kButtons[] = {{kLeftButtonDown, 1, true},
                    {kLeftButtonUp, 1, false},
                    {kRightButtonDown, 3, true},
                    {kRightButtonUp, 3, false}};
    for (const auto& entry : kButtons) {
        if (record.button_flags & entry.flag) {
            XTestFakeButtonEvent(display_, entry.button, entry.press ? True : False, CurrentTime);
        }
    }
}

void XTestPointerSink::sync() {
    std::lock_guard held(mutex_);
    XSync(display_, False);
}

}  // namespace qvx::backends
