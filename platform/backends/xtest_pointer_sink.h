// A pointer sink that moves the X server's pointer through the XTest extension: absolute records
// place the pointer on the X screen, button flags press and release buttons 1 (left) and 3
// (right). Buttons still pressed when the sink closes are released first: the server would
// otherwise keep them down after the connection ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/backends/pointer_sink.h"

struct _XDisplay;  // Xlib's display connection

namespace qvx::backends {

// Desktop units (0..65535) to a pixel on a screen of `pixels` pixels: 65535 spans the screen, so
// 0 is the first pixel and 65535 the last, rounded to the nearest: (units * (pixels - 1) +
// 32767) / 65535. Values outside 0..65535 are clamped.
int DesktopUnitsToPixel(std::int32_t units, int pixels);

class XTestPointerSink final : public PointerSink {
  public:
    // Connects to the display (nullptr: $DISPLAY); nothing, with the reason, when the display
    // does not open or lacks the XTest extension.
    static std::unique_ptr<XTestPointerSink> Create(const char* display_name, std::string& why_not);
    ~XTestPointerSink() override;
    XTestPointerSink(const XTestPointerSink&) = delete;
    XTestPointerSink& operator=(const XTestPointerSink&) = delete;

    std::string name() const override { return "X pointer on " + display_name_; }
    // Moves and clicks, then flushes so that the server sees the record at once.
    void deliver(const PointerRecord& record) override;
    // Waits until the server has handled everything sent so far (tests read the pointer back).
    void sync();

  private:
    XTestPointerSink(_XDisplay* display, std::string display_name);

    // Under mutex_: the record's motion and button events, not yet flushed.
    void Send(const PointerRecord& record);

    std::mutex mutex_;  // Xlib calls on one connection must not overlap
    _XDisplay* display_;
    HeldButtons held_;  // guarded by mutex_
    std::string display_name_;
    int screen_;
    int width_;
    int height_;
};

}  // namespace qvx::backends
