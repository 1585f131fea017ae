// Where the mouse class hands each pointer record: the Linux desktop's pointer (uinput or the X
// server) or a recorder. A record is the one mouse input record the pointer-port drivers send.
#pragma once

#include <cstdint>
#include <string>

namespace qvx::backends {

// Record flags.
inline constexpr std::uint16_t kPointerAbsolute = 0x1;        // x and y are desktop units
inline constexpr std::uint16_t kPointerVirtualDesktop = 0x2;  // ... spanning the whole desktop
// Button flags; one record may carry several, applied in this order.
inline constexpr std::uint16_t kLeftButtonDown = 0x1;
inline constexpr std::uint16_t kLeftButtonUp = 0x2;
inline constexpr std::uint16_t kRightButtonDown = 0x4;
inline constexpr std::uint16_t kRightButtonUp = 0x8;

inline constexpr std::int32_t kDesktopUnitsMax = 65535;

struct PointerRecord {
    std::uint16_t flags = kPointerAbsolute | kPointerVirtualDesktop;
    std::uint16_t button_flags = 0;
    // Desktop units 0..65535 when absolute (0 the left or top edge, 65535 the right or bottom
    // one); a movement in pixels otherwise.
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const PointerRecord&, const PointerRecord&) = default;
};

class PointerSink {
  public:
    virtual ~PointerSink() = default;
    virtual std::string name() const = 0;
    // Called from the mouse class's service callback; must not block for long.
    virtual void deliver(const PointerRecord& record) = 0;
};

// "left-down right-up", or "none": the button flags in words, for logs and the recorder.
std::string DescribeButtons(std::uint16_t button_flags);

// Which buttons a run of records leaves held, each record's button flags applied in order. A
// sink that presses buttons on the desktop keeps one, so that it can let go of them when it
// closes: a host stopped in the middle of a stroke must not leave the desktop's button down.
struct HeldButtons {
    bool left = false;
    bool right = false;

    void Apply(std::uint16_t button_flags);
    // The flags that release every held button (0 when none is held).
    std::uint16_t ReleaseFlags() const;
    friend bool operator==(const HeldButtons&, const HeldButtons&) = default;
};

}  // namespace qvx::backends
