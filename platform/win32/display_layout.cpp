// The display layout's record and text form.
#include "platform/win32/display_layout.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace win {

namespace {

// Only bit 0 of a monitor's flags word is used; it marks the primary.
constexpr std::uint32_t kPrimaryFlag = 1;
// Limits of the text form: a monitor's size and where it may sit.
constexpr LONG kMaxMonitorSide = 16384;
// This bounds +X+Y in the text and the position of monitors placed automatically, from -32768 to
// 32768 inclusive.
constexpr LONG kMaxPosition = 32768;

bool IsEmpty(const RECT& rect) {
    // A zero or negative width or height counts as empty.
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

bool InRange(const RECT& rect) {
    // Every edge must lie within -kMaxCoordinate to kMaxCoordinate, both ends included.
    for (LONG value : {rect.left, rect.top, rect.right, rect.bottom})
        if (value < -kMaxCoordinate || value > kMaxCoordinate) return false;
    return true;
}

bool Inside(const RECT& inner, const RECT& outer) {
    // Edges may coincide, so a work area equal to its monitor counts as inside.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool ValidBitsPerPixel(std::uint32_t bits) {
    return bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Little-endian fields in and out of the record.
void PutU16(std::vector<std::uint8_t>* out, std::uint16_t value) {
    // The low byte is written first: 0x1234 becomes 34 12.
    out->push_back(static_cast<std::uint8_t>(value));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>* out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutRect(std::vector<std::uint8_t>* out, const RECT& rect) {
    for (LONG value : {rect.left, rect.top, rect.right, rect.bottom})
        PutU32(out, static_cast<std::uint32_t>(value));
}

std::uint16_t GetU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

RECT GetRect(const std::uint8_t* at) {
    // This reverses PutRect. The conversion from uint32 to LONG turns FF FF FF FF back into -1.
    return {static_cast<LONG>(GetU32(at)), static_cast<LONG>(GetU32(at + 4)),
            static_cast<LONG>(GetU32(at + 8)), static_cast<LONG>(GetU32(at + 12))};
}

// One monitor's record; false when its name has no NUL.
bool DecodeMonitor(const std::uint8_t* at, MonitorLayout* monitor) {
    const auto* name = reinterpret_cast<const char*>(at);
    // strnlen stops at kDeviceNameSize. A name field filled to its end with no NUL is refused
    // rather than read past.
    const std::size_t length = strnlen(name, kDeviceNameSize);
    if (length == kDeviceNameSize) return false;
    monitor->device_name.assign(name, length);
    // After the name come the desktop (offset 0), the work area (16), flags (32), bits (36) and
    // refresh (40): 44 bytes, in the order EncodeDisplayLayout writes them.
    at += kDeviceNameSize;
    monitor->desktop = GetRect(at);
    monitor->work_area = GetRect(at + 16);
    monitor->primary = (GetU32(at + 32) & kPrimaryFlag) != 0;
    // Bits and refresh rate are taken as stored; CheckDisplayLayout judges them once the whole
    // record is decoded.
    monitor->bits_per_pixel = GetU32(at + 36);
    monitor->refresh_hz = GetU32(at + 40);
    return true;
}

// The text form's reader: one monitor at a time from the front of `rest`.
class MonitorText {
  public:
    explicit MonitorText(std::string_view text) : rest_(text) {}

    bool Take(char c) {
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }
    bool Number(LONG* value) {
        const auto [stop, result] =
            std::from_chars(rest_.data(), rest_.data() + rest_.size(), *value);
        // This fails when there are no digits or when the value overflows LONG. from_chars also
        // takes a leading '-'; for sizes, rates and bits the range checks after it refuse the
        // result.
        if (result != std::errc() || stop == rest_.data()) return false;
        rest_.remove_prefix(static_cast<std::size_t>(stop - rest_.data()));
        return true;
    }
    // "+N" or "-N".
    bool SignedNumber(LONG* value) {
        if (rest_.empty() || (rest_.front() != '+' && rest_.front() != '-')) return false;
        const bool negative = rest_.front() == '-';
        rest_.remove_prefix(1);
        // A digit must follow the sign, so "+-5" is refused instead of being read by from_chars's
        // own minus as -5.
        if (rest_.empty() || rest_.front() < '0' || rest_.front() > '9') return false;
        if (!Number(value)) return false;
        // Number read only digits here, so the value is between 0 and the LONG maximum, and
        // negating it cannot overflow.
        if (negative) *value = -*value;
        return true;
    }
    bool AtEnd() const { return rest_.empty(); }
    // A sign right after the size is what starts a position.
    bool AtSign() const { return !rest_.empty() && (rest_.front() == '+' || rest_.front() == '-'); }

  private:
    std::string_view rest_;
};

struct ParsedMonitor {
    bool marked = false;
    bool placed = false;
    // When no "@" or ":" part is given, the refresh rate stays 60 and the bits per pixel 32.
    LONG width = 0, height = 0, x = 0, y = 0, hz = 60, bits = 32;
};

// One monitor's text; empty when it is good, else what is wrong with it.
std::string ParseMonitor(std::string_view text, ParsedMonitor* monitor) {
    // The form is [*]WIDTHxHEIGHT[±X±Y][@HZ][:BITS], in that order. "*1280x1024-1280+0@75:16" is a
    // marked monitor left of the origin at 75 Hz and 16 bits. "800x600:16@60" fails with
    // unexpected text, because "@" must come before ":".
    MonitorText reader(text);
    monitor->marked = reader.Take('*');
    if (!reader.Number(&monitor->width) || !reader.Take('x') || !reader.Number(&monitor->height))
        return "the size must be WIDTHxHEIGHT";
    if (monitor->width < 1 || monitor->width > kMaxMonitorSide || monitor->height < 1 ||
        monitor->height > kMaxMonitorSide)
        return "the width and height must be 1 to 16384";
    if (reader.AtSign()) {
        if (!reader.SignedNumber(&monitor->x) || !reader.SignedNumber(&monitor->y))
            return "a position must be +X+Y with a sign before each number";
        // Both ends, -32768 and 32768, are allowed.
        if (std::abs(monitor->x) > kMaxPosition || std::abs(monitor->y) > kMaxPosition)
            return "a position must be -32768 to 32768";
        monitor->placed = true;
    }
    // '@' is only consumed when present; without it the default rate stays.
    if (reader.Take('@') && (!reader.Number(&monitor->hz) || monitor->hz < 1 || monitor->hz > 500))
        return "the refresh rate after @ must be 1 to 500 Hz";
    if (reader.Take(':') && (!reader.Number(&monitor->bits) ||
                             !ValidBitsPerPixel(static_cast<std::uint32_t>(monitor->bits))))
        return "the bits per pixel after : must be 4, 8, 15, 16, 24 or 32";
    if (!reader.AtEnd()) return "unexpected text after the monitor";
    return {};
}

void AppendSigned(std::string* text, LONG value) {
    *text += value < 0 ? "-" : "+";
    *text += std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
}

}  // namespace

bool MonitorLayout::operator==(const MonitorLayout& other) const {
    // RECT has no ==, so rectangles are compared field by field.
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    return device_name == other.device_name && same(desktop, other.desktop) &&
           same(work_area, other.work_area) && primary == other.primary &&
           bits_per_pixel == other.bits_per_pixel && refresh_hz == other.refresh_hz;
}

DisplayLayout DefaultDisplayLayout() {
    DisplayLayout layout;
    std::string ignored;
    // This gives one primary 1024x768 monitor named \\.\Display1 at 0,0, with 60 Hz and 32 bits.
    // The double-click fields keep DisplayLayout's own defaults, and on a failed parse the layout
    // is returned untouched.
    ParseDisplayLayout("1024x768", &layout, &ignored);
    return layout;
}

std::string_view LayoutErrorText(LayoutError error) {
    switch (error) {
        case LayoutError::kNone:
            return "the layout is valid";
        case LayoutError::kTooShort:
            return "the record is shorter than its header";
        case LayoutError::kBadVersion:
            return "the record is of another version";
        case LayoutError::kSizeMismatch:
            return "the record's size does not match its monitor count";
        case LayoutError::kUnterminatedName:
            return "a device name in the record is not terminated";
        case LayoutError::kNoMonitor:
            return "there is no monitor";
        case LayoutError::kTooManyMonitors:
            return "there are more than 16 monitors";
        case LayoutError::kNoPrimary:
            return "no monitor is primary";
        case LayoutError::kTwoPrimaries:
            return "more than one monitor is primary";
        case LayoutError::kPrimaryNotAtOrigin:
            return "the primary monitor does not start at 0,0";
        case LayoutError::kEmptyRectangle:
            return "a monitor or work area is empty";
        case LayoutError::kOutOfRange:
            return "a monitor reaches beyond 65536 pixels from the origin";
        case LayoutError::kWorkAreaOutside:
            return "a work area reaches outside its monitor";
        case LayoutError::kBadDeviceName:
            return "a device name is empty, too long or used twice";
        case LayoutError::kBadBitsPerPixel:
            return "bits per pixel must be 4, 8, 15, 16, 24 or 32";
        case LayoutError::kBadRefreshRate:
            return "a refresh rate must be 1 to 500 Hz";
    }
    // This is reached only for a value outside the enumerators.
    return "unknown layout error";
}

LayoutError CheckDisplayLayout(const DisplayLayout& layout) {
    // Checks run in this order and the first failure is reported. Two primaries are reported as
    // kTwoPrimaries even when one of them is also off the origin.
    if (layout.monitors.empty()) return LayoutError::kNoMonitor;
    if (layout.monitors.size() > kMaxMonitors) return LayoutError::kTooManyMonitors;
    const auto primaries = std::count_if(layout.monitors.begin(), layout.monitors.end(),
                                         [](const MonitorLayout& m) { return m.primary; });
    if (primaries == 0) return LayoutError::kNoPrimary;
    if (primaries > 1) return LayoutError::kTwoPrimaries;
    for (const MonitorLayout& monitor : layout.monitors) {
        if (monitor.primary && (monitor.desktop.left != 0 || monitor.desktop.top != 0))
            return LayoutError::kPrimaryNotAtOrigin;
        if (IsEmpty(monitor.desktop) || IsEmpty(monitor.work_area))
            return LayoutError::kEmptyRectangle;
        if (!InRange(monitor.desktop)) return LayoutError::kOutOfRange;
        if (!Inside(monitor.work_area, monitor.desktop)) return LayoutError::kWorkAreaOutside;
        // Each name is counted against the whole list, itself included, so a count above 1 means a
        // duplicate. Names compare exactly here, letter case included, while OpenContext matches
        // them ignoring case.
        const auto same_name = std::count_if(
            layout.monitors.begin(), layout.monitors.end(),
            [&](const MonitorLayout& other) { return other.device_name == monitor.device_name; });
        // A name must be shorter than kDeviceNameSize, which leaves room for the NUL that
        // DecodeMonitor demands in the record.
        if (monitor.device_name.empty() || monitor.device_name.size() >= kDeviceNameSize ||
            same_name > 1)
            return LayoutError::kBadDeviceName;
        if (!ValidBitsPerPixel(monitor.bits_per_pixel)) return LayoutError::kBadBitsPerPixel;
        if (monitor.refresh_hz < 1 || monitor.refresh_hz > 500) return LayoutError::kBadRefreshRate;
    }
    return LayoutError::kNone;
}

std::vector<std::uint8_t> EncodeDisplayLayout(const DisplayLayout& layout) {
    std::vector<std::uint8_t> record;
    record.reserve(kLayoutHeaderSize + kMonitorRecordSize * layout.monitors.size());
    PutU16(&record, kDisplayLayoutVersion);
    // The count is written as 16 bits, and the monitor records follow the header in list order.
    PutU16(&record, static_cast<std::uint16_t>(layout.monitors.size()));
    PutU32(&record, layout.double_click_ms);
    PutU32(&record, layout.double_click_width);
    PutU32(&record, layout.double_click_height);
    for (const MonitorLayout& monitor : layout.monitors) {
        // The field is zero-filled and the name cut to kDeviceNameSize - 1 bytes, so the field
        // always holds a NUL.
        char name[kDeviceNameSize] = {};
        std::memcpy(name, monitor.device_name.data(),
                    std::min(monitor.device_name.size(), kDeviceNameSize - 1));
        record.insert(record.end(), name, name + kDeviceNameSize);
        PutRect(&record, monitor.desktop);
        PutRect(&record, monitor.work_area);
        PutU32(&record, monitor.primary ? kPrimaryFlag : 0);
        PutU32(&record, monitor.bits_per_pixel);
        PutU32(&record, monitor.refresh_hz);
    }
    return record;
}

LayoutError DecodeDisplayLayout(std::span<const std::uint8_t> record, DisplayLayout* layout) {
    if (record.size() < kLayoutHeaderSize) return LayoutError::kTooShort;
    if (GetU16(record.data()) != kDisplayLayoutVersion) return LayoutError::kBadVersion;
    const std::size_t count = GetU16(record.data() + 2);
    // The size must match exactly: the header plus count monitor records. Trailing or missing
    // bytes both give kSizeMismatch.
    if (record.size() != kLayoutHeaderSize + count * kMonitorRecordSize)
        return LayoutError::kSizeMismatch;
    // Decoding goes into a local, so *layout stays unchanged on every error path.
    DisplayLayout decoded;
    decoded.double_click_ms = GetU32(record.data() + 4);
    decoded.double_click_width = GetU32(record.data() + 8);
    decoded.double_click_height = GetU32(record.data() + 12);
    decoded.monitors.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!DecodeMonitor(record.data() + kLayoutHeaderSize + i * kMonitorRecordSize,
                           &decoded.monitors[i]))
            return LayoutError::kUnterminatedName;
    }
    // A record that decodes cleanly must still pass the same checks as a layout set directly.
    if (const LayoutError error = CheckDisplayLayout(decoded); error != LayoutError::kNone)
        return error;
    *layout = std::move(decoded);
    return LayoutError::kNone;
}

bool ParseDisplayLayout(std::string_view text, DisplayLayout* layout, std::string* error) {
    std::vector<ParsedMonitor> parsed;
    std::size_t start = 0;
    while (true) {
        // The text is split on commas. Empty text, or a trailing or doubled comma, yields an empty
        // item that fails as "the size must be WIDTHxHEIGHT".
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        ParsedMonitor monitor;
        const std::string problem = ParseMonitor(item, &monitor);
        if (!problem.empty()) {
            *error = "monitor " + std::to_string(parsed.size() + 1) + " (\"" + std::string(item) +
                     "\"): " + problem;
            return false;
        }
        parsed.push_back(monitor);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    const auto marked = std::count_if(parsed.begin(), parsed.end(),
                                      [](const ParsedMonitor& m) { return m.marked; });
    DisplayLayout made;
    LONG next_x = 0, next_y = 0;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const ParsedMonitor& p = parsed[i];
        // A monitor without a position sits right of the one before it, at that monitor's y; the
        // first such monitor sits at 0,0. In "1024x768,800x600+2000+0,640x480", the third monitor
        // lands at 2800,0.
        const LONG x = p.placed ? p.x : next_x;
        const LONG y = p.placed ? p.y : next_y;
        // A monitor placed after the one before must still be where a position may say.
        if (x > kMaxPosition) {
            *error = "monitor " + std::to_string(i + 1) +
                     ": it would sit beyond 32768, right of the one before";
            // For "16384x768,16384x768,16384x768,10x10", the third monitor sits at 32768, which
            // passes, but the fourth would be at 49152 and fails.
            return false;
        }
        MonitorLayout monitor;
        // Names follow position from 1, so the third monitor is \\.\Display3 whatever its place on
        // screen.
        monitor.device_name = "\\\\.\\Display" + std::to_string(i + 1);
        monitor.desktop = {x, y, x + p.width, y + p.height};
        // With no '*', the first monitor is primary; otherwise every marked one is. Two stars
        // reach CheckDisplayLayout, which reports kTwoPrimaries.
        monitor.primary = marked == 0 ? i == 0 : p.marked;
        monitor.work_area = monitor.desktop;
        // Only the primary loses kTaskbarHeight from its bottom, and only when it is taller than
        // that; other work areas cover their whole monitor.
        if (monitor.primary && p.height > kTaskbarHeight)
            monitor.work_area.bottom -= kTaskbarHeight;
        monitor.bits_per_pixel = static_cast<std::uint32_t>(p.bits);
        monitor.refresh_hz = static_cast<std::uint32_t>(p.hz);
        made.monitors.push_back(monitor);
        next_x = x + p.width;
        next_y = y;
    }
    // Items that are each valid can still fail as a whole. "800x600,*800x600" puts the marked
    // second monitor at 800,0 and fails because the primary does not start at 0,0.
    if (const LayoutError problem = CheckDisplayLayout(made); problem != LayoutError::kNone) {
        *error = std::string(LayoutErrorText(problem));
        return false;
    }
    *layout = std::move(made);
    return true;
}

std::string FormatDisplayLayout(const DisplayLayout& layout) {
    std::string text;
    for (const MonitorLayout& monitor : layout.monitors) {
        if (!text.empty()) text += ',';
        // A star is written only when the primary is not first, since the parser makes the first
        // monitor primary when none is marked.
        if (monitor.primary && !layout.monitors.front().primary) text += '*';
        text += std::to_string(monitor.desktop.right - monitor.desktop.left) + "x" +
                std::to_string(monitor.desktop.bottom - monitor.desktop.top);
        // The position, rate and bits are always written. Reading the text back places each
        // monitor where it was instead of chaining it after the one before.
        AppendSigned(&text, monitor.desktop.left);
        AppendSigned(&text, monitor.desktop.top);
        text +=
            "@" + std::to_string(monitor.refresh_hz) + ":" + std::to_string(monitor.bits_per_pixel);
    }
    return text;
}

RECT VirtualScreen(const DisplayLayout& layout) {
    // An empty layout gives an all-zero rectangle.
    if (layout.monitors.empty()) return {0, 0, 0, 0};
    // The box grows from the first monitor to cover all of them. A primary at 0,0,1024,768 with a
    // monitor at -800,0,0,600 gives -800,0,1024,768.
    RECT box = layout.monitors.front().desktop;
    for (const MonitorLayout& monitor : layout.monitors) {
        box.left = std::min(box.left, monitor.desktop.left);
        box.top = std::min(box.top, monitor.desktop.top);
        box.right = std::max(box.right, monitor.desktop.right);
        box.bottom = std::max(box.bottom, monitor.desktop.bottom);
    }
    return box;
}

}  // namespace win
