// A pointer sink that is a Linux input device made through uinput: an absolute pointer named
// "Qvx Touchscreen" that the desktop moves its pointer with.
//
// It has ABS_X and ABS_Y over the desktop units 0..65535 and BTN_LEFT and BTN_RIGHT, and on
// purpose neither BTN_TOUCH nor INPUT_PROP_DIRECT: the drivers emulate a mouse (a press is a
// button, not a touch), and desktops treat a device with both as a touchscreen and handle its
// buttons differently.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/backends/pointer_sink.h"

struct libevdev_uinput;

namespace qvx::backends {

inline constexpr const char* kUinputPath = "/dev/uinput";
inline constexpr const char* kUinputDeviceName = "Qvx Touchscreen";
// Axis resolution in units per millimetre: 65535 units over about 328 mm, a 15-inch 4:3 panel's
// width. Desktops only need one to be set and both axes alike; the pointer maps the whole range
// onto the screen either way.
inline constexpr int kUinputAxisResolution = 200;

// Whether this process may make uinput devices.
bool UinputWritable();

class UinputPointerSink final : public PointerSink {
  public:
    // Nothing, with the reason, when the device cannot be made.
    static std::unique_ptr<UinputPointerSink> Create(std::string& why_not);
    ~UinputPointerSink() override;
    UinputPointerSink(const UinputPointerSink&) = delete;
    UinputPointerSink& operator=(const UinputPointerSink&) = delete;

    std::string name() const override;
    // One SYN_REPORT per record, after the axes and buttons.
    void deliver(const PointerRecord& record) override;
    // Releases the buttons that records left pressed, in one frame (none when nothing is
    // held). The destructor does this before the device goes away.
    void ReleaseHeldButtons();
    // The event device the kernel made, such as /dev/input/event7 (for tests).
    std::string device_node() const;

  private:
    explicit UinputPointerSink(libevdev_uinput* device) : device_(device) {}

    // Under mutex_: emits one record's events and its SYN_REPORT.
    void Emit(const PointerRecord& record);

    std::mutex mutex_;
    libevdev_uinput* device_;  // writes guarded by mutex_
    HeldButtons held_;         // guarded by mutex_
};

}  // namespace qvx::backends
