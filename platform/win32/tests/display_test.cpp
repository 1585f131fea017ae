// Tests of the display layout's record and text form, and of the screen metrics, monitor,
// display-device and information-context calls over a layout set on the process.
#include "platform/win32/display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/host_connection.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/tests/query_host_link.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

// Checks the display layout's binary record and its text form, then the screen metrics, monitor,
// display-device and information-context calls that read a layout set on a process. ThreeMonitors
// parses kThreeMonitors and is the fixture most tests start from. The record and text tests
// encode, decode, parse and format that layout, and require every failing decode or parse to leave
// its output untouched. DisplayCalls builds a test machine and a user process, makes that process
// current and sets the three monitors on it, so the Win32-style calls that follow act on that
// layout without being given the process. The last two tests put a device gateway on the process
// instead: a LayoutLink serves a record on each query, or a gateway that is no host link leaves
// the default screen.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives "left,top,right,bottom", so rectangles can be compared with string literals and a mismatch
// prints readably.
std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// A primary 1280x1024 at 0,0; a 1024x768 at 75 Hz right of it; a 1920x1080 at 16 bits left of
// it, so the virtual screen starts at x = -1920.
const char kThreeMonitors[] = "1280x1024@60,1024x768+1280+0@75,1920x1080-1920+0:16";

// EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions returning
// void; on a failed parse the layout is returned as it stands.
DisplayLayout ThreeMonitors() {
    DisplayLayout layout;
    std::string error;
    EXPECT_TRUE(ParseDisplayLayout(kThreeMonitors, &layout, &error)) << error;
    return layout;
}

// --- The record -------------------------------------------------------------------------

TEST(DisplayLayoutTest, RecordRoundTripsWithItsFieldsWhereTheLayoutSays) {
    // 437 is 0x1B5, which gives the bytes B5 01 in the header below, so the test also proves the
    // time is stored little-endian.
    DisplayLayout layout = ThreeMonitors();
    layout.double_click_ms = 437;
    const std::vector<std::uint8_t> record = EncodeDisplayLayout(layout);
    // A 16-byte header followed by 76 bytes per monitor: 16 + 3 * 76 = 244.
    ASSERT_EQ(record.size(), 16u + 3 * 76);
    const std::vector<std::uint8_t> header = {
        0x01, 0x00,              // version 1
        0x03, 0x00,              // three monitors
        0xB5, 0x01, 0x00, 0x00,  // double-click time 437 ms
        0x04, 0x00, 0x00, 0x00,  // double-click width 4
        0x04, 0x00, 0x00, 0x00,  // double-click height 4
    };
    // Only the double-click time was set here, so the width and height of 4 come from the parsed
    // layout.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 16), header);
    // The third monitor: its name, then its left edge -1920 (0xFFFFF880), top 0, right 0.
    const std::size_t third = 16 + 2 * 76;
    // The name sits in the first 32 bytes of the monitor's entry and is read up to its NUL. The
    // third entry starts at byte 16 + 2 * 76 = 168.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[third])), "\\\\.\\Display3");
    // The desktop rectangle starts 32 bytes into the entry. -1920 is 0xFFFFF880 in two's
    // complement, stored low byte first. The right edge is 0 because -1920 + 1920 = 0.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + third + 32, record.begin() + third + 44),
              (std::vector<std::uint8_t>{0x80, 0xF8, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The first monitor's flags (primary), bits per pixel 32 and refresh 60.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 16 + 64, record.begin() + 16 + 76),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 32, 0, 0, 0, 60, 0, 0, 0}));

    DisplayLayout decoded;
    // The decoded layout must equal the one encoded, double-click time included.
    ASSERT_EQ(DecodeDisplayLayout(record, &decoded), LayoutError::kNone);
    EXPECT_EQ(decoded, layout);
}

// Each case names its fault, spoils a good layout or record, and gives the error the decoder must
// report.
TEST(DisplayLayoutTest, BadRecordsAndLayoutsAreRefusedAndLeaveTheOutputAlone) {
    struct Case {
        const char* name;
        std::function<void(DisplayLayout*, std::vector<std::uint8_t>*)> spoil;
        LayoutError expected;
    };
    // Each case spoils either the layout (before encoding) or the record (after).
    auto layout_change = [](std::function<void(DisplayLayout*)> change) {
        return [change](DisplayLayout* layout, std::vector<std::uint8_t>* record) {
            change(layout);
            *record = EncodeDisplayLayout(*layout);
        };
    };
    // Encodes the good layout and then changes bytes, which reaches the decoder's checks on the
    // record's shape.
    auto record_change = [](std::function<void(std::vector<std::uint8_t>*)> change) {
        return [change](DisplayLayout* layout, std::vector<std::uint8_t>* record) {
            *record = EncodeDisplayLayout(*layout);
            change(record);
        };
    };
    // With "count says four", 4 monitors need 16 + 4 * 76 = 320 bytes but only 244 are there,
    // which is a size mismatch rather than a short header. "name without NUL" fills the first
    // monitor's 32-byte name, bytes 16 to 47.
    const Case cases[] = {
        {"shorter than the header", record_change([](auto* r) { r->resize(15); }),
         LayoutError::kTooShort},
        {"version 2", record_change([](auto* r) { (*r)[0] = 2; }), LayoutError::kBadVersion},
        {"one byte too many", record_change([](auto* r) { r->push_back(0); }),
         LayoutError::kSizeMismatch},
        {"one byte too few", record_change([](auto* r) { r->pop_back(); }),
         LayoutError::kSizeMismatch},
        {"count says four", record_change([](auto* r) { (*r)[2] = 4; }),
         LayoutError::kSizeMismatch},
        {"name without NUL",
         record_change([](auto* r) { std::fill(r->begin() + 16, r->begin() + 48, 'A'); }),
         LayoutError::kUnterminatedName},
        {"no monitor", layout_change([](auto* l) { l->monitors.clear(); }),
         LayoutError::kNoMonitor},
        {"seventeen monitors", layout_change([](auto* l) {
             // Adds 14 copies of the second monitor, taking the count from 3 to 17.
             for (int i = 3; i < 17; ++i) {
                 MonitorLayout more = l->monitors[1];
                 // i + 1 runs from Display4 to Display17, so the new names never clash with the
                 // first three and only the count is at fault.
                 more.device_name = "\\\\.\\Display" + std::to_string(i + 1);
                 l->monitors.push_back(more);
             }
         }),
         LayoutError::kTooManyMonitors},
        {"no primary", layout_change([](auto* l) { l->monitors[0].primary = false; }),
         LayoutError::kNoPrimary},
        {"two primaries", layout_change([](auto* l) { l->monitors[1].primary = true; }),
         LayoutError::kTwoPrimaries},
        {"primary off the origin", layout_change([](auto* l) {
             // The work area moves with the desktop so that it stays inside it, and only the
             // origin rule fails.
             l->monitors[0].desktop.left = 1;
             l->monitors[0].work_area.left = 1;
         }),
         LayoutError::kPrimaryNotAtOrigin},
        {"empty monitor", layout_change([](auto* l) { l->monitors[2].desktop.right = -1920; }),
         LayoutError::kEmptyRectangle},
        {"empty work area", layout_change([](auto* l) { l->monitors[1].work_area.bottom = 0; }),
         LayoutError::kEmptyRectangle},
        {"beyond 65536", layout_change([](auto* l) {
             // Both rectangles move for the same reason, leaving range as the one fault.
             l->monitors[2].desktop.left = -65537;
             l->monitors[2].work_area.left = -65537;
         }),
         LayoutError::kOutOfRange},
        {"work area outside", layout_change([](auto* l) { l->monitors[1].work_area.right = 2305; }),
         LayoutError::kWorkAreaOutside},
        {"same name twice",
         layout_change([](auto* l) { l->monitors[2].device_name = "\\\\.\\Display2"; }),
         LayoutError::kBadDeviceName},
        {"empty name", layout_change([](auto* l) { l->monitors[2].device_name.clear(); }),
         LayoutError::kBadDeviceName},
        {"12 bits per pixel", layout_change([](auto* l) { l->monitors[2].bits_per_pixel = 12; }),
         LayoutError::kBadBitsPerPixel},
        {"0 Hz", layout_change([](auto* l) { l->monitors[1].refresh_hz = 0; }),
         LayoutError::kBadRefreshRate},
        {"501 Hz", layout_change([](auto* l) { l->monitors[1].refresh_hz = 501; }),
         LayoutError::kBadRefreshRate},
    };
    // SCOPED_TRACE puts the case's name on any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayLayout layout = ThreeMonitors();
        std::vector<std::uint8_t> record;
        c.spoil(&layout, &record);
        // The output starts as the default, so the equality below proves that a refused decode
        // wrote nothing into it.
        DisplayLayout out = DefaultDisplayLayout();
        EXPECT_EQ(DecodeDisplayLayout(record, &out), c.expected);
        EXPECT_EQ(out, DefaultDisplayLayout());
    }
}

// --- The text form ----------------------------------------------------------------------

TEST(DisplayLayoutTest, TextLayoutsGiveTheseMonitors) {
    // One parse of text, with what it must format back to and the primary it must give.
    struct Case {
        const char* text;
        const char* formatted;  // the monitors back as text
        const char* primary;    // its device name
        const char* work_area;  // the primary's
    };
    // Each primary's work area is 28 rows shorter than its monitor (768 to 740, 1024 to 996, 600
    // to 572, 480 to 452). The formatted form fills in @60 and :32 where the text left them out.
    // In the fourth case the marked primary is the second monitor, so it is Display2 and keeps its
    // "*" when formatted. In the last case the second monitor sits above the primary, at a
    // negative y.
    const Case cases[] = {
        {"1024x768", "1024x768+0+0@60:32", "\\\\.\\Display1", "0,0,1024,740"},
        {kThreeMonitors, "1280x1024+0+0@60:32,1024x768+1280+0@75:32,1920x1080-1920+0@60:16",
         "\\\\.\\Display1", "0,0,1280,996"},
        // Without positions each monitor sits right of the one before.
        {"800x600,640x480:8", "800x600+0+0@60:32,640x480+800+0@60:8", "\\\\.\\Display1",
         "0,0,800,572"},
        // A marked primary must be at the origin; the first then sits left of it.
        {"1024x768-1024+0,*1280x1024+0+0@85", "1024x768-1024+0@60:32,*1280x1024+0+0@85:32",
         "\\\\.\\Display2", "0,0,1280,996"},
        {"640x480+0+0,800x600+0-600", "640x480+0+0@60:32,800x600+0-600@60:32", "\\\\.\\Display1",
         "0,0,640,452"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DisplayLayout layout;
        std::string error;
        ASSERT_TRUE(ParseDisplayLayout(c.text, &layout, &error)) << error;
        EXPECT_EQ(FormatDisplayLayout(layout), c.formatted);
        // Only the primary has a work area smaller than its monitor; every other monitor's work
        // area equals its desktop.
        for (const MonitorLayout& monitor : layout.monitors) {
            if (!monitor.primary) {
                EXPECT_TRUE(SameRect(monitor.work_area, monitor.desktop)) << monitor.device_name;
                continue;
            }
            EXPECT_EQ(monitor.device_name, c.primary);
            EXPECT_EQ(Text(monitor.work_area), c.work_area);
        }
        // The formatted text reads back as the same layout.
        DisplayLayout again;
        // Parsing the formatted text again must give an equal layout, so formatting loses nothing
        // the parser keeps.
        ASSERT_TRUE(ParseDisplayLayout(FormatDisplayLayout(layout), &again, &error)) << error;
        EXPECT_EQ(again, layout);
    }
}

// The error names the monitor from 1 and quotes its text; errors about the whole layout have no
// monitor prefix.
TEST(DisplayLayoutTest, BadTextLayoutsAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    // In the 16384-wide case the monitors are placed at x 0, 16384 and 32768, which the range
    // allows. The fourth would start at 32768 + 2 = 32770, past the 32768 limit. "1024x768," gives
    // a second monitor with empty text.
    const Case cases[] = {
        {"", "monitor 1 (\"\"): the size must be WIDTHxHEIGHT"},
        {"1024", "monitor 1 (\"1024\"): the size must be WIDTHxHEIGHT"},
        {"1024x768,", "monitor 2 (\"\"): the size must be WIDTHxHEIGHT"},
        {"0x768", "monitor 1 (\"0x768\"): the width and height must be 1 to 16384"},
        {"16385x768", "monitor 1 (\"16385x768\"): the width and height must be 1 to 16384"},
        {"1024x768+10",
         "monitor 1 (\"1024x768+10\"): a position must be +X+Y with a sign before "
         "each number"},
        {"1024x768+0+0,800x600+40000+0",
         "monitor 2 (\"800x600+40000+0\"): a position must be -32768 to 32768"},
        {"1024x768@0", "monitor 1 (\"1024x768@0\"): the refresh rate after @ must be 1 to 500 Hz"},
        {"1024x768:12",
         "monitor 1 (\"1024x768:12\"): the bits per pixel after : must be 4, 8, 15, 16, 24 or 32"},
        {"1024x768 ", "monitor 1 (\"1024x768 \"): unexpected text after the monitor"},
        {"16384x768,16384x768,2x2,2x2",
         "monitor 4: it would sit beyond 32768, right of the one before"},
        {"1024x768+5+0", "the primary monitor does not start at 0,0"},
        {"*1024x768,*800x600", "more than one monitor is primary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from the default and comparing after the failure shows that a refused parse
        // leaves the layout alone.
        DisplayLayout layout = DefaultDisplayLayout();
        std::string error;
        EXPECT_FALSE(ParseDisplayLayout(c.text, &layout, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(layout, DefaultDisplayLayout());
    }
}

// --- The calls --------------------------------------------------------------------------

// A process of the given flavour that sees the three monitors.
class DisplayCalls {
  public:
    // The members are built in declaration order, so the machine exists before the process is made
    // from it, and the process before the scope that takes it. They are destroyed in reverse, so
    // the scope ends before the process goes.
    explicit DisplayCalls(Flavour flavour)
        : machine_(testing::TestMachine::Storage::kMemory, flavour),
          process_(machine_.UserProcess()),
          scope_(*process_) {
        // The process is named explicitly here; the tests' calls then reach it through the scope.
        SetProcessDisplayLayout(*process_, ThreeMonitors());
    }

  private:
    // Storage is kept in memory for this machine.
    testing::TestMachine machine_;
    std::unique_ptr<Process> process_;
    ProcessScope scope_;
};

// The with_monitors column is what flavours with the monitor calls report; the primary_only column
// is what the others report.
TEST(DisplayTest, MetricsOfThreeMonitorsPerFlavour) {
    struct Metric {
        int index;
        int with_monitors;  // Windows 98 and 2000
        int primary_only;   // Windows 95 and NT 4
    };
    // The virtual screen runs from x -1920 to 1280 + 1024 = 2304, so it is 4224 wide. Its height
    // is the tallest bottom edge, 1080. SAMEDISPLAYFORMAT is 0 because the third monitor has 16
    // bits against the primary's 32. Index 2 is one the layout does not keep, so it reads 0.
    const Metric metrics[] = {
        {SM_CXSCREEN, 1280, 1280},
        {SM_CYSCREEN, 1024, 1024},
        {SM_CXDOUBLECLK, 4, 4},
        {SM_CYDOUBLECLK, 4, 4},
        {SM_XVIRTUALSCREEN, -1920, 0},
        {SM_YVIRTUALSCREEN, 0, 0},
        {SM_CXVIRTUALSCREEN, 4224, 0},
        {SM_CYVIRTUALSCREEN, 1080, 0},
        {SM_CMONITORS, 3, 0},
        {SM_SAMEDISPLAYFORMAT, 0, 0},
        {2, 0, 0},  // SM_CXVSCROLL: not kept here
    };
    for (Flavour flavour : {Flavour::kWin95, Flavour::kWin98, Flavour::kNt4, Flavour::kWin2000}) {
        SCOPED_TRACE(FlavourName(flavour));
        DisplayCalls calls(flavour);
        // Only 98 and 2000 count as having the monitor calls.
        const bool monitors = flavour == Flavour::kWin98 || flavour == Flavour::kWin2000;
        for (const Metric& m : metrics) {
            SCOPED_TRACE(m.index);
            EXPECT_EQ(GetSystemMetrics(m.index), monitors ? m.with_monitors : m.primary_only);
        }
        // The double-click time is expected to be 500 ms on every flavour.
        EXPECT_EQ(GetDoubleClickTime(), 500u);
    }
}

TEST(DisplayTest, SameDisplayFormatWhenEveryMonitorHasThePrimarysBits) {
    DisplayCalls calls(Flavour::kWin2000);
    DisplayLayout layout;
    std::string error;
    // Both monitors are 16 bits, which makes SAMEDISPLAYFORMAT 1. They span -800 to 1024, so the
    // virtual screen is 1824 wide from x -800.
    ASSERT_TRUE(ParseDisplayLayout("1024x768:16,800x600-800+0@75:16", &layout, &error)) << error;
    // This replaces the three-monitor layout that DisplayCalls set.
    SetProcessDisplayLayout(Process::Current(), layout);
    EXPECT_EQ(GetSystemMetrics(SM_SAMEDISPLAYFORMAT), 1);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -800);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1824);
}

// A layout that is not sound is not taken: the process keeps the one it had.
TEST(DisplayTest, AnUnsoundLayoutIsNotTaken) {
    DisplayCalls calls(Flavour::kWin2000);
    DisplayLayout layout = ThreeMonitors();
    for (auto& monitor : layout.monitors)
        monitor.primary = false;
    // The refusal is returned, and the metrics that follow still report the three-monitor layout.
    EXPECT_EQ(SetProcessDisplayLayout(Process::Current(), layout), LayoutError::kNoPrimary);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}

// Which monitor a point or rectangle falls on: handles are 1, 2, 3 in layout order.
TEST(DisplayTest, MonitorFromPointAndRect) {
    // Each handle is the monitor's 1-based place in the layout, cast to HMONITOR.
    DisplayCalls calls(Flavour::kWin2000);
    const auto handle = [](std::uintptr_t n) { return reinterpret_cast<HMONITOR>(n); };
    struct PointCase {
        POINT point;
        DWORD flags;
        HMONITOR expected;
    };
    // For (1500, 800), the nearest-monitor distances are measured to the last pixel inside each
    // monitor. That gives 800 - 767 = 33 below monitor 2 and 1500 - 1279 = 221 right of monitor 1.
    // In the last case monitor 3 is only 21 rows away, but it is also 101 columns off, so both
    // gaps count towards the distance.
    const PointCase points[] = {
        {{0, 0}, MONITOR_DEFAULTTONULL, handle(1)},
        {{1279, 1023}, MONITOR_DEFAULTTONULL, handle(1)},
        {{1280, 0}, MONITOR_DEFAULTTONULL, handle(2)},  // right edges are exclusive
        {{-1, 500}, MONITOR_DEFAULTTONULL, handle(3)},  // negative origin
        {{-1920, 1079}, MONITOR_DEFAULTTONULL, handle(3)},
        {{1500, 800}, MONITOR_DEFAULTTONULL, nullptr},  // below the second monitor
        {{1500, 800}, MONITOR_DEFAULTTOPRIMARY, handle(1)},
        {{1500, 800}, MONITOR_DEFAULTTONEAREST, handle(2)},  // 33 below it, 221 right of 1
        {{-3000, 0}, MONITOR_DEFAULTTONEAREST, handle(3)},
        // The ends of the coordinates: no arithmetic may overflow.
        {{2147483647, 0}, MONITOR_DEFAULTTONEAREST, handle(2)},
        {{-2147483647 - 1, -2147483647 - 1}, MONITOR_DEFAULTTONEAREST, handle(3)},
        {{100, 1100}, MONITOR_DEFAULTTONEAREST, handle(1)},  // 77 below 1; 101 and 21 from 3
    };
    for (const PointCase& c : points) {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        EXPECT_EQ(MonitorFromPoint(c.point, c.flags), c.expected);
    }
    // The larger share wins: 100 columns on the third monitor, 101 on the first.
    const RECT across{-100, 0, 101, 10};
    EXPECT_EQ(MonitorFromRect(&across, MONITOR_DEFAULTTONULL), handle(1));
    const RECT mostly_left{-101, 0, 100, 10};
    EXPECT_EQ(MonitorFromRect(&mostly_left, MONITOR_DEFAULTTONULL), handle(3));
    const RECT nowhere{3000, 3000, 3010, 3010};
    EXPECT_EQ(MonitorFromRect(&nowhere, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&nowhere, MONITOR_DEFAULTTONEAREST), handle(2));

    // With no window, the null default gives null and the nearest default gives the primary.
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), handle(1));
    // The error is cleared first, so the check below sees only what this call set.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x10), MONITOR_DEFAULTTOPRIMARY), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(DisplayTest, MonitorInfoBySize) {
    DisplayCalls calls(Flavour::kWin2000);
    // A point just left of x 0 lands on the third monitor, the one at -1920.
    const HMONITOR left = MonitorFromPoint({-5, 5}, MONITOR_DEFAULTTONULL);
    MONITORINFOEXA ex{};
    ex.cbSize = sizeof ex;
    // A MONITORINFOEXA passes through the MONITORINFO pointer; its size field tells the call to
    // fill in szDevice as well.
    ASSERT_EQ(GetMonitorInfoA(left, reinterpret_cast<MONITORINFO*>(&ex)), TRUE);
    EXPECT_EQ(Text(ex.rcMonitor), "-1920,0,0,1080");
    // Not the primary, so the work area is the whole monitor and the flags are 0.
    EXPECT_EQ(Text(ex.rcWork), "-1920,0,0,1080");
    EXPECT_EQ(ex.dwFlags, 0u);
    EXPECT_STREQ(ex.szDevice, "\\\\.\\Display3");

    MONITORINFO plain{};
    plain.cbSize = sizeof plain;
    // A flags value of 0 is MONITOR_DEFAULTTONULL.
    ASSERT_EQ(GetMonitorInfoA(MonitorFromPoint({0, 0}, 0), &plain), TRUE);
    EXPECT_EQ(Text(plain.rcMonitor), "0,0,1280,1024");
    EXPECT_EQ(Text(plain.rcWork), "0,0,1280,996");
    EXPECT_EQ(plain.dwFlags, MONITORINFOF_PRIMARY);

    struct Bad {
        const char* name;
        HMONITOR monitor;
        DWORD size;
        DWORD error;
    };
    // The sizes 39 and 41 sit either side of sizeof(MONITORINFO), which is 40, so only the exact
    // sizes are taken. Handle 4 is one past the three monitors.
    for (const Bad& c :
         {Bad{"size 39", left, 39, ERROR_INVALID_PARAMETER},
          Bad{"size 41", left, 41, ERROR_INVALID_PARAMETER},
          Bad{"monitor 4", reinterpret_cast<HMONITOR>(4), 40, ERROR_INVALID_MONITOR_HANDLE},
          Bad{"null monitor", nullptr, 40, ERROR_INVALID_MONITOR_HANDLE}}) {
        SCOPED_TRACE(c.name);
        MONITORINFO info{};
        info.cbSize = c.size;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetMonitorInfoA(c.monitor, &info), FALSE);
        EXPECT_EQ(GetLastError(), c.error);
        // A refused call writes nothing into the structure.
        EXPECT_EQ(Text(info.rcMonitor), "0,0,0,0");
    }
}

// Filled in by RecordMonitor, one entry per callback.
struct Seen {
    std::vector<std::string> calls;  // "handle:rect"
    int stop_after = 100;
};

// Records the handle and the rectangle, with " dc" added when a device context is passed.
BOOL RecordMonitor(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data) {
    auto* seen = reinterpret_cast<Seen*>(data);
    seen->calls.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(monitor)) + ":" +
                          Text(*rect) + (dc == nullptr ? "" : " dc"));
    // Returns FALSE on the callback that brings the count to stop_after. The default of 100 is
    // never reached by three monitors.
    return static_cast<int>(seen->calls.size()) < seen->stop_after ? TRUE : FALSE;
}

TEST(DisplayTest, EnumDisplayMonitorsWholeClippedAndStopped) {
    DisplayCalls calls(Flavour::kWin2000);
    Seen all;
    EXPECT_EQ(EnumDisplayMonitors(nullptr, nullptr, RecordMonitor, reinterpret_cast<LPARAM>(&all)),
              TRUE);
    // Callbacks come in layout order, each with its monitor's full rectangle.
    EXPECT_EQ(all.calls, (std::vector<std::string>{"1:0,0,1280,1024", "2:1280,0,2304,768",
                                                   "3:-1920,0,0,1080"}));
    // A clip across the left and primary monitors gives their parts of it only.
    Seen clipped;
    // The clip never reaches monitor 2, which starts at x 1280. Monitor 1 gets columns 0 to 10 and
    // monitor 3 gets -10 to 0, both rows 700 to 900. They are still reported in layout order.
    const RECT clip{-10, 700, 10, 900};
    EXPECT_EQ(
        EnumDisplayMonitors(nullptr, &clip, RecordMonitor, reinterpret_cast<LPARAM>(&clipped)),
        TRUE);
    EXPECT_EQ(clipped.calls, (std::vector<std::string>{"1:0,700,10,900", "3:-10,700,0,900"}));
    Seen stopped;
    stopped.stop_after = 1;
    // When the callback stops the enumeration, the call itself returns FALSE.
    EXPECT_EQ(
        EnumDisplayMonitors(nullptr, nullptr, RecordMonitor, reinterpret_cast<LPARAM>(&stopped)),
        FALSE);
    EXPECT_EQ(stopped.calls, std::vector<std::string>{"1:0,0,1280,1024"});
}

TEST(DisplayTest, EnumDisplayDevicesListsTheAdapters) {
    DisplayCalls calls(Flavour::kWin2000);
    std::vector<std::string> seen;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    // The loop stops at the first index the call refuses, here 3.
    for (DWORD n = 0; EnumDisplayDevicesA(nullptr, n, &device, 0); ++n)
        seen.push_back(std::string(device.DeviceName) + " " + std::to_string(device.StateFlags));
    // State 5 is DISPLAY_DEVICE_ATTACHED_TO_DESKTOP (1) together with
    // DISPLAY_DEVICE_PRIMARY_DEVICE (4); the other two are only attached.
    EXPECT_EQ(seen, (std::vector<std::string>{"\\\\.\\Display1 5", "\\\\.\\Display2 1",
                                              "\\\\.\\Display3 1"}));
    DISPLAY_DEVICEA small{};
    // One byte below the short size is refused.
    small.cb = kDisplayDeviceShortSize - 1;
    EXPECT_EQ(EnumDisplayDevicesA(nullptr, 0, &small, 0), FALSE);
    small.cb = kDisplayDeviceShortSize;
    // A marker in a field past the short size, to show that the call does not write beyond cb.
    small.DeviceID[0] = 'x';
    EXPECT_EQ(EnumDisplayDevicesA(nullptr, 1, &small, 0), TRUE);
    EXPECT_STREQ(small.DeviceName, "\\\\.\\Display2");
    EXPECT_EQ(small.DeviceID[0], 'x');  // beyond the size given: left alone
}

TEST(DisplayTest, InformationContextsGiveTheMonitorsMode) {
    struct Case {
        Flavour flavour;
        const char* driver;
        const char* device;
        int width, height, bits, refresh;  // width 0: no context
    };
    // The driver name "DISPLAY" matches in any case and gives the primary. A monitor's device
    // name, given as the driver or as the device with "DISPLAY", picks that monitor, also in any
    // case. Display4 does not exist, and NT 4 has only the primary.
    const Case cases[] = {
        {Flavour::kWin2000, "DISPLAY", nullptr, 1280, 1024, 32, 60},
        {Flavour::kWin2000, "display", nullptr, 1280, 1024, 32, 60},
        {Flavour::kWin2000, "\\\\.\\Display2", nullptr, 1024, 768, 32, 75},
        {Flavour::kWin2000, "DISPLAY", "\\\\.\\DISPLAY3", 1920, 1080, 16, 60},
        {Flavour::kWin2000, "\\\\.\\Display4", nullptr, 0, 0, 0, 0},
        {Flavour::kNt4, "DISPLAY", nullptr, 1280, 1024, 32, 60},
        {Flavour::kNt4, "\\\\.\\Display2", nullptr, 0, 0, 0, 0},  // only the primary exists
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FlavourName(c.flavour)) + " " + c.driver);
        DisplayCalls calls(c.flavour);
        const HDC ic = CreateICA(c.driver, c.device, nullptr, nullptr);
        if (c.width == 0) {
            EXPECT_EQ(ic, nullptr);
            continue;
        }
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(GetDeviceCaps(ic, HORZRES), c.width);
        EXPECT_EQ(GetDeviceCaps(ic, VERTRES), c.height);
        EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), c.bits);
        EXPECT_EQ(GetDeviceCaps(ic, VREFRESH), c.refresh);
        EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSX), 96);
        // An unknown index reads 0.
        EXPECT_EQ(GetDeviceCaps(ic, 999), 0);  // no such index
        EXPECT_EQ(DeleteDC(ic), TRUE);
        // After DeleteDC the handle gives 0 for every query and cannot be deleted again.
        EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 0);
        EXPECT_EQ(DeleteDC(ic), FALSE);
    }
}

TEST(DisplayTest, PrimaryOnlyFlavoursSeeOneMonitor) {
    for (Flavour flavour : {Flavour::kWin95, Flavour::kNt4}) {
        SCOPED_TRACE(FlavourName(flavour));
        DisplayCalls calls(flavour);
        Seen all;
        EXPECT_EQ(
            EnumDisplayMonitors(nullptr, nullptr, RecordMonitor, reinterpret_cast<LPARAM>(&all)),
            TRUE);
        // Only the primary is enumerated, and the third monitor's area is on no monitor at all.
        EXPECT_EQ(all.calls, std::vector<std::string>{"1:0,0,1280,1024"});
        EXPECT_EQ(MonitorFromPoint({-5, 5}, MONITOR_DEFAULTTONULL), nullptr);
    }
}

// Programs look the monitor functions up by name: they are the calls above where the flavour
// has them, and absent on 95 and NT 4; the metrics are there on every flavour.
TEST(DisplayTest, User32ExportsThemWhereTheFlavourHasThem) {
    // Registers the display procedures again so the lookups below see them.
    RegisterDisplayProcs();  // again: the module tests replace and remove some of these names
    struct Proc {
        const char* name;
        FARPROC proc;
        bool everywhere;
    };
    // everywhere marks the two that every flavour exports.
    const Proc procs[] = {
        {"GetSystemMetrics", reinterpret_cast<FARPROC>(&GetSystemMetrics), true},
        {"GetDoubleClickTime", reinterpret_cast<FARPROC>(&GetDoubleClickTime), true},
        {"MonitorFromWindow", reinterpret_cast<FARPROC>(&MonitorFromWindow), false},
        {"MonitorFromRect", reinterpret_cast<FARPROC>(&MonitorFromRect), false},
        {"MonitorFromPoint", reinterpret_cast<FARPROC>(&MonitorFromPoint), false},
        {"EnumDisplayMonitors", reinterpret_cast<FARPROC>(&EnumDisplayMonitors), false},
        {"GetMonitorInfoA", reinterpret_cast<FARPROC>(&GetMonitorInfoA), false},
        {"EnumDisplayDevicesA", reinterpret_cast<FARPROC>(&EnumDisplayDevicesA), false},
    };
    for (Flavour flavour : {Flavour::kWin95, Flavour::kWin98, Flavour::kNt4, Flavour::kWin2000}) {
        SCOPED_TRACE(FlavourName(flavour));
        DisplayCalls calls(flavour);
        const bool monitors = flavour == Flavour::kWin98 || flavour == Flavour::kWin2000;
        const HMODULE user32 = GetModuleHandleA("user32.dll");
        for (const Proc& p : procs) {
            SCOPED_TRACE(p.name);
            // A lookup must give exactly the function's own address, or null where the flavour
            // lacks it.
            EXPECT_EQ(GetProcAddress(user32, p.name), monitors || p.everywhere ? p.proc : nullptr);
        }
    }
}

// A host link that answers the display query from a layout the test may change, and counts the
// queries; its device calls are not used.
class LayoutLink : public testing::QueryHostLink {
  public:
    // Counts every request, including refused ones. Every reply has the reply type; anything but a
    // display query gets STATUS_INVALID_PARAMETER and no bytes.
    std::optional<host_link::Message> Call(host_link::Message request) override {
        ++queries;
        host_link::Message reply;
        reply.type = host_link::MessageType::kQueryReply;
        if (request.type != host_link::MessageType::kQuery ||
            request.kind != static_cast<std::uint32_t>(host_link::QueryKind::kDisplays)) {
            reply.status = STATUS_INVALID_PARAMETER;
            return reply;
        }
        reply.bytes = record;
        return reply;
    }

    // Handed back as is, so a test can change it or truncate it between calls.
    std::vector<std::uint8_t> record;
    int queries = 0;
};

// A process served by a host asks it for the layout on each call, so a change the host made is
// seen at once; a bad answer gives the default screen.
TEST(DisplayTest, AProcessServedByAHostSeesTheHostsLayout) {
    testing::TestMachine machine;
    const std::unique_ptr<Process> process = machine.UserProcess();
    ProcessScope scope(*process);
    const auto link = std::make_shared<LayoutLink>();
    link->record = EncodeDisplayLayout(ThreeMonitors());
    // From here the process's display calls go through the link rather than a layout set on it.
    process->SetDeviceGateway(link);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 4224);
    // One metric call made one query.
    EXPECT_EQ(link->queries, 1);
    DisplayLayout other;
    std::string error;
    ASSERT_TRUE(ParseDisplayLayout("800x600", &other, &error)) << error;
    link->record = EncodeDisplayLayout(other);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    // The two calls after the first made one query each, so nothing is cached between calls.
    EXPECT_EQ(link->queries, 3);
    // 15 bytes is shorter than the header; the metrics then fall back to the default 1024x768
    // screen.
    link->record.resize(15);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

// A process whose devices are an in-process kernel's (no host) and that was given no layout sees
// the default screen.
TEST(DisplayTest, WithoutAHostOrALayoutTheDefaultScreen) {
    testing::TestMachine machine;
    const std::unique_ptr<Process> process = machine.UserProcess();
    ProcessScope scope(*process);
    // A kernel's gateway is no host link: stand one in that is a plain gateway.
    struct KernelGateway : DeviceGateway {
        // Every operation of this gateway reports STATUS_NOT_IMPLEMENTED.
        NTSTATUS Open(std::u16string_view, ACCESS_MASK, ULONG, std::uint64_t*) override {
            return STATUS_NOT_IMPLEMENTED;
        }
        Result DeviceControl(std::uint64_t, ULONG, std::span<const std::uint8_t>,
                             std::span<std::uint8_t>) override {
            return {STATUS_NOT_IMPLEMENTED, 0};
        }
        Result Read(std::uint64_t, std::span<std::uint8_t>) override {
            return {STATUS_NOT_IMPLEMENTED, 0};
        }
        Result Write(std::uint64_t, std::span<const std::uint8_t>) override {
            return {STATUS_NOT_IMPLEMENTED, 0};
        }
        NTSTATUS Close(std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
        NTSTATUS Cancel(std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
    };
    process->SetDeviceGateway(std::make_shared<KernelGateway>());
    // No layout was set and there is no host to ask, so the default screen applies: 1024x768, with
    // a work area 28 rows shorter.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(GetMonitorInfoA(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL), &info), TRUE);
    EXPECT_EQ(Text(info.rcWork), "0,0,1024,740");
    EXPECT_EQ(GetDoubleClickTime(), 500u);
}

}  // namespace
}  // namespace win
