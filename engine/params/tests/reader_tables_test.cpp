// Every value of each of the four readers, one table per reader: its key, default, range and
// the result of a wrong type, each read alone (so a value read into another's field, or from the
// wrong key, shows), and all read at once with distinct values (so a swap shows). Values a reader
// never reads are stored and must change nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/params/key_paths.h"
#include "engine/params/parameter_reader.h"
#include "testing/registry_layout.h"

namespace engine {
namespace {

using testing_support::Dword;
using testing_support::LayoutParameterSource;
using testing_support::LayoutValue;
using testing_support::Raw;
using testing_support::RegistryLayout;
using testing_support::Text;

// Where a value is kept; Mouse and Desktop are the user's Control Panel\Mouse and \Desktop.
enum class Group { Base, Instance, User, VideoMode, Mouse, Desktop };

using Field = std::int64_t (*)(const ParameterSet&);
// A lambda without captures converts to the Field function pointer. It widens the member to int64,
// so one row type covers signed and unsigned fields alike.
#define FIELD(member) [](const ParameterSet& s) -> std::int64_t { return s.member; }

// One number a reader reads. sample is an in-range value stored for the mapping test, chosen to
// differ from the default and from the neighbours a swap would confuse it with.
struct NumberRow {
    // The name is both the registry value name and the name the reader reports the value under.
    const char* name;
    // Chooses which key the value is written to and which key its report must name.
    Group group;
    // Reads this value's field back out of the ParameterSet.
    Field field;
    // The value expected when nothing is stored.
    std::int64_t default_value;
    // min and max are inclusive. The tests store min - 1 and max + 1 and expect each to be clamped
    // to the nearest bound.
    std::int64_t min;
    std::int64_t max;
    // The value expected when the stored value has the wrong type or size.
    std::int64_t wrong_type;  // stored as a REG_SZ, or as a REG_DWORD of three bytes
    // Must lie within min and max, or the mapping test would see a clamped value instead of the
    // sample.
    std::int64_t sample;
};

using StringField = std::string (*)(const ParameterSet&);
// Copies a text member out of the ParameterSet, so each row can name the field it checks.
#define TEXT_FIELD(member) [](const ParameterSet& s) -> std::string { return s.member; }

// One text a reader reads; field_chars counts the terminator.
struct TextRow {
    const char* name;
    StringField field;
    // The text expected when nothing usable is stored.
    const char* default_value;
    // A text of field_chars - 1 characters is the longest accepted.
    std::size_t field_chars;
};

// One of the system's double-click settings, a decimal text.
struct MouseRow {
    const char* name;
    // Mouse or Desktop, depending on where this reader looks for the setting.
    Group group;
    Field field;
    std::int64_t default_value;
    // The decimal text stored for the setting; sample_value is the number it must parse to.
    const char* sample;
    std::int64_t sample_value;
};

// A value the reader must not read, stored under the key where the other readers find it.
struct UnreadRow {
    // Used only to label a failure.
    const char* name;
    // The key the value is written to, where the other readers would find it.
    Group group;
    // Stored exactly as given, so both texts and numbers can be placed.
    LayoutValue value;
};

struct ReaderTable {
    // Names the parameterized test instance and prefixes each trace.
    const char* label;
    ParameterReader reader;
    // Both the key name under the base key and the name of the user's subkey.
    const char* instance;
    const char* base_key;   // as the reports show it
    const char* video_key;  // the key named by the default VideoMode, as reported
    std::vector<NumberRow> numbers;
    std::vector<TextRow> texts;
    std::vector<MouseRow> mouse;
    std::vector<UnreadRow> unread;
};

// The base keys as the reports print them. Instance keys are reported as one of these plus "\" and
// the instance name.
constexpr const char* kNtBase = "HKLM\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters";
constexpr const char* k9xBase = "HKLM\\System\\CurrentControlSet\\Services\\VxD\\QvxTch";
// The instance name used by both USB tables.
constexpr const char* kUsb = "USB0000abcd";

// The NT serial driver.
const ReaderTable kNt{
    "nt",
    ParameterReader::NtSerial,
    "0000",
    kNtBase,
    "HKLM\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0000\\             ",
    {
        // name, group, field, default, min, max, wrong type, sample
        {"TSNumber", Group::Base, FIELD(base.ts_number), 1, 1, 64, 1, 5},
        {"CursorType", Group::Base, FIELD(base.cursor_type), 1, 0, 1, 1, 0},
        {"SplashScreenDisable", Group::Base, FIELD(base.splash_screen_disable), 0, 0, 1, 0, 1},
        {"TSInstalled", Group::Base, FIELD(base.ts_installed), 1, 0, 1, 1, 0},
        {"VersionMajor", Group::Base, FIELD(base.version_major), 0, 0, 256, 0, 7},
        {"VersionMinor", Group::Base, FIELD(base.version_minor), 0, 0, 256, 0, 8},
        {"VersionReleaseType", Group::Base, FIELD(base.version_release_type), 0, 0, 26, 0, 9},
        {"UsePhantomDevice", Group::Base, FIELD(base.use_phantom_device), 0, 0, 1, 0, 1},
        {"Baudrate", Group::Instance, FIELD(instance.baudrate), 9600, 1200, 19200, 9600, 4800},
        {"Is_X_Horiz", Group::Instance, FIELD(instance.is_x_horiz), 1, 0, 1, 1, 0},
        {"Flip_X", Group::Instance, FIELD(instance.flip_x), 0, 0, 1, 0, 1},
        {"Flip_Y", Group::Instance, FIELD(instance.flip_y), 0, 0, 1, 0, 1},
        {"Left", Group::Instance, FIELD(instance.left), 0, 0, 65535, 0, 1000},
        {"Right", Group::Instance, FIELD(instance.right), 65535, 0, 65535, 65535, 64000},
        {"Top", Group::Instance, FIELD(instance.top), 0, 0, 65535, 0, 2000},
        {"Bottom", Group::Instance, FIELD(instance.bottom), 65535, 0, 65535, 65535, 63000},
        {"DisableOnBoot", Group::Instance, FIELD(instance.disable_on_boot), 0, 0, 1, 0, 1},
        {"TouchRange", Group::Instance, FIELD(instance.touch_range), 4, 0, 50, 4, 6},
        {"LiftOffTime", Group::Instance, FIELD(instance.liftoff_time), 2, 0, 25, 2, 3},
        {"DriverDebug", Group::Instance, FIELD(instance.driver_debug), 0, 0, 65535, 0, 11},
        {"TouchMode", Group::User, FIELD(user.touch_mode), 1, 0, 5, 1, 4},
        {"PenMode", Group::User, FIELD(user.pen_mode), 2, 0, 2, 2, 1},
        {"PenLFinger", Group::User, FIELD(user.pen_l_finger), 0, 0, 1, 0, 1},
        {"SwapMouseButton", Group::User, FIELD(user.swap_mouse_button), 0, 0, 1, 0, 1},
        {"AudibleClick", Group::User, FIELD(user.audible_click), 1, 0, 3, 1, 2},
        {"AudibleFreq", Group::User, FIELD(user.audible_freq), 1500, 200, 5000, 1500, 880},
        {"AudibleDuration", Group::User, FIELD(user.audible_duration), 200, 50, 600, 200, 120},
        {"HorizontalOffsetOn", Group::User, FIELD(user.horizontal_offset_on), 0, 0, 1, 0, 1},
        {"VerticalOffsetOn", Group::User, FIELD(user.vertical_offset_on), 0, 0, 1, 0, 1},
        {"VerticalCursorOffset", Group::User, FIELD(user.vertical_cursor_offset), 0, 0, 512, 0, 12},
        {"SteadyTime", Group::User, FIELD(user.steady_time), 4, 0, 25, 4, 13},
        {"TouchdownFlashTime", Group::User, FIELD(user.touchdown_flash_time), 2, 0, 65535, 2, 14},
        {"LiftoffFlashTime", Group::User, FIELD(user.liftoff_flash_time), 2, 0, 65535, 2, 15},
        {"LLcalX", Group::VideoMode, FIELD(video_mode.ll_cal_x), 0, 0, 65535, 0, 101},
        {"LLcalY", Group::VideoMode, FIELD(video_mode.ll_cal_y), 0, 0, 65535, 0, 102},
        {"URcalX", Group::VideoMode, FIELD(video_mode.ur_cal_x), 65535, 0, 65535, 65535, 103},
        {"URcalY", Group::VideoMode, FIELD(video_mode.ur_cal_y), 65535, 0, 65535, 65535, 104},
        {"LLcalPX", Group::VideoMode, FIELD(video_mode.ll_cal_px), 0, 0, 65535, 0, 105},
        {"LLcalPY", Group::VideoMode, FIELD(video_mode.ll_cal_py), 0, 0, 65535, 0, 106},
        {"URcalPX", Group::VideoMode, FIELD(video_mode.ur_cal_px), 65535, 0, 65535, 65535, 107},
        {"URcalPY", Group::VideoMode, FIELD(video_mode.ur_cal_py), 65535, 0, 65535, 65535, 108},
        {"FN", Group::VideoMode, FIELD(video_mode.fn), 0, 0, 65535, 0, 109},
        {"AlignEnable", Group::VideoMode, FIELD(video_mode.align_enable), 0, 0, 1, 0, 1},
        {"AlignUL_X", Group::VideoMode, FIELD(video_mode.align.ul_x), 0, -2048, 2048, 0, 21},
        {"AlignUL_Y", Group::VideoMode, FIELD(video_mode.align.ul_y), 0, -2048, 2048, 0, -22},
        {"AlignLL_X", Group::VideoMode, FIELD(video_mode.align.ll_x), 0, -2048, 2048, 0, 23},
        {"AlignLL_Y", Group::VideoMode, FIELD(video_mode.align.ll_y), 0, -2048, 2048, 0, -24},
        {"AlignLR_X", Group::VideoMode, FIELD(video_mode.align.lr_x), 0, -2048, 2048, 0, 25},
        {"AlignLR_Y", Group::VideoMode, FIELD(video_mode.align.lr_y), 0, -2048, 2048, 0, -26},
        {"AlignUR_X", Group::VideoMode, FIELD(video_mode.align.ur_x), 0, -2048, 2048, 0, 27},
        {"AlignUR_Y", Group::VideoMode, FIELD(video_mode.align.ur_y), 0, -2048, 2048, 0, -28},
        {"AlignCenter_X", Group::VideoMode, FIELD(video_mode.align.center_x), 0, -1024, 1024, 0,
         29},
        {"AlignCenter_Y", Group::VideoMode, FIELD(video_mode.align.center_y), 0, -1024, 1024, 0,
         -30},
    },
    {
        {"VideoMode", TEXT_FIELD(instance.video_mode), "             ", 50},
        {"PortName", TEXT_FIELD(instance.port_name), "", 32},
    },
    {
        {"DoubleClickSpeed", Group::Mouse, FIELD(mouse.double_click_speed_ms), 500, "660", 660},
        {"DoubleClickHeight", Group::Mouse, FIELD(mouse.double_click_height), 4, "8", 8},
        {"DoubleClickWidth", Group::Mouse, FIELD(mouse.double_click_width), 4, "9", 9},
    },
    {
        {"TSMaximum", Group::Base, Dword("TSMaximum", 9)},
        {"ControllerID", Group::Instance, Text("ControllerID", "QX")},
        {"LeftPixel", Group::Instance, Dword("LeftPixel", 9)},
        {"RightPixel", Group::Instance, Dword("RightPixel", 9)},
        {"TopPixel", Group::Instance, Dword("TopPixel", 9)},
        {"BottomPixel", Group::Instance, Dword("BottomPixel", 9)},
    },
};

// The Windows 9x serial driver: fewer base values, a controller name, no calibration values,
// and no .DEFAULT fallback.
const ReaderTable k9x{
    "9x",
    ParameterReader::Win9xSerial,
    "0000",
    k9xBase,
    "HKLM\\System\\CurrentControlSet\\Services\\VxD\\QvxTch\\0000\\             ",
    {
        // name, group, field, default, min, max, wrong type, sample
        {"TSNumber", Group::Base, FIELD(base.ts_number), 1, 1, 64, 1, 5},
        {"CursorType", Group::Base, FIELD(base.cursor_type), 1, 0, 1, 1, 0},
        {"SplashScreenDisable", Group::Base, FIELD(base.splash_screen_disable), 0, 0, 1, 0, 1},
        {"Baudrate", Group::Instance, FIELD(instance.baudrate), 9600, 1200, 19200, 9600, 4800},
        {"Is_X_Horiz", Group::Instance, FIELD(instance.is_x_horiz), 1, 0, 1, 1, 0},
        {"Flip_X", Group::Instance, FIELD(instance.flip_x), 0, 0, 1, 0, 1},
        {"Flip_Y", Group::Instance, FIELD(instance.flip_y), 0, 0, 1, 0, 1},
        {"Left", Group::Instance, FIELD(instance.left), 0, 0, 65535, 0, 1000},
        {"Right", Group::Instance, FIELD(instance.right), 65535, 0, 65535, 65535, 64000},
        {"Top", Group::Instance, FIELD(instance.top), 0, 0, 65535, 0, 2000},
        {"Bottom", Group::Instance, FIELD(instance.bottom), 65535, 0, 65535, 65535, 63000},
        {"DisableOnBoot", Group::Instance, FIELD(instance.disable_on_boot), 0, 0, 1, 0, 1},
        {"TouchRange", Group::Instance, FIELD(instance.touch_range), 4, 0, 50, 4, 6},
        {"LiftOffTime", Group::Instance, FIELD(instance.liftoff_time), 2, 0, 25, 2, 3},
        {"DriverDebug", Group::Instance, FIELD(instance.driver_debug), 0, 0, 65535, 0, 11},
        {"TouchMode", Group::User, FIELD(user.touch_mode), 1, 0, 5, 1, 4},
        {"PenMode", Group::User, FIELD(user.pen_mode), 2, 0, 2, 2, 1},
        {"PenLFinger", Group::User, FIELD(user.pen_l_finger), 0, 0, 1, 0, 1},
        {"SwapMouseButton", Group::User, FIELD(user.swap_mouse_button), 0, 0, 1, 0, 1},
        {"AudibleClick", Group::User, FIELD(user.audible_click), 1, 0, 3, 1, 2},
        {"AudibleFreq", Group::User, FIELD(user.audible_freq), 1500, 200, 5000, 1500, 880},
        {"AudibleDuration", Group::User, FIELD(user.audible_duration), 200, 50, 600, 200, 120},
        {"HorizontalOffsetOn", Group::User, FIELD(user.horizontal_offset_on), 0, 0, 1, 0, 1},
        {"VerticalOffsetOn", Group::User, FIELD(user.vertical_offset_on), 0, 0, 1, 0, 1},
        {"VerticalCursorOffset", Group::User, FIELD(user.vertical_cursor_offset), 0, 0, 512, 0, 12},
        {"SteadyTime", Group::User, FIELD(user.steady_time), 4, 0, 25, 4, 13},
        {"TouchdownFlashTime", Group::User, FIELD(user.touchdown_flash_time), 2, 0, 65535, 2, 14},
        {"LiftoffFlashTime", Group::User, FIELD(user.liftoff_flash_time), 2, 0, 65535, 2, 15},
        {"AlignEnable", Group::VideoMode, FIELD(video_mode.align_enable), 0, 0, 1, 0, 1},
        {"AlignUL_X", Group::VideoMode, FIELD(video_mode.align.ul_x), 0, -2048, 2048, 0, 21},
        {"AlignUL_Y", Group::VideoMode, FIELD(video_mode.align.ul_y), 0, -2048, 2048, 0, -22},
        {"AlignLL_X", Group::VideoMode, FIELD(video_mode.align.ll_x), 0, -2048, 2048, 0, 23},
        {"AlignLL_Y", Group::VideoMode, FIELD(video_mode.align.ll_y), 0, -2048, 2048, 0, -24},
        {"AlignLR_X", Group::VideoMode, FIELD(video_mode.align.lr_x), 0, -2048, 2048, 0, 25},
        {"AlignLR_Y", Group::VideoMode, FIELD(video_mode.align.lr_y), 0, -2048, 2048, 0, -26},
        {"AlignUR_X", Group::VideoMode, FIELD(video_mode.align.ur_x), 0, -2048, 2048, 0, 27},
        {"AlignUR_Y", Group::VideoMode, FIELD(video_mode.align.ur_y), 0, -2048, 2048, 0, -28},
        {"AlignCenter_X", Group::VideoMode, FIELD(video_mode.align.center_x), 0, -1024, 1024, 0,
         29},
        {"AlignCenter_Y", Group::VideoMode, FIELD(video_mode.align.center_y), 0, -1024, 1024, 0,
         -30},
    },
    {
        {"VideoMode", TEXT_FIELD(instance.video_mode), "             ", 50},
        {"PortName", TEXT_FIELD(instance.port_name), "", 32},
        {"ControllerID", TEXT_FIELD(instance.controller_id), "", 26},
    },
    {
        {"DoubleClickSpeed", Group::Mouse, FIELD(mouse.double_click_speed_ms), 500, "660", 660},
        {"DoubleClickHeight", Group::Desktop, FIELD(mouse.double_click_height), 20, "30", 30},
    },
    {
        {"TSInstalled", Group::Base, Dword("TSInstalled", 0)},
        {"VersionMajor", Group::Base, Dword("VersionMajor", 9)},
        {"VersionMinor", Group::Base, Dword("VersionMinor", 9)},
        {"VersionReleaseType", Group::Base, Dword("VersionReleaseType", 9)},
        {"UsePhantomDevice", Group::Base, Dword("UsePhantomDevice", 1)},
        {"TSMaximum", Group::Base, Dword("TSMaximum", 9)},
        {"LeftPixel", Group::Instance, Dword("LeftPixel", 9)},
        {"LLcalX", Group::VideoMode, Dword("LLcalX", 9)},
        {"LLcalY", Group::VideoMode, Dword("LLcalY", 9)},
        {"URcalX", Group::VideoMode, Dword("URcalX", 9)},
        {"URcalY", Group::VideoMode, Dword("URcalY", 9)},
        {"LLcalPX", Group::VideoMode, Dword("LLcalPX", 9)},
        {"LLcalPY", Group::VideoMode, Dword("LLcalPY", 9)},
        {"URcalPX", Group::VideoMode, Dword("URcalPX", 9)},
        {"URcalPY", Group::VideoMode, Dword("URcalPY", 9)},
        {"FN", Group::VideoMode, Dword("FN", 9)},
        {"DoubleClickHeight", Group::Mouse, Text("DoubleClickHeight", "8")},
        {"DoubleClickWidth", Group::Mouse, Text("DoubleClickWidth", "9")},
    },
};

// The Windows 2000 USB driver: the first control-device number from 0, no port, far edges from
// 256, a larger FN, no click by default.
const ReaderTable kUsb2000{
    "usb2000",
    ParameterReader::Usb2000,
    kUsb,
    kNtBase,
    "HKLM\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters\\USB0000abcd\\           ",
    {
        // name, group, field, default, min, max, wrong type, sample
        {"VersionMajor", Group::Base, FIELD(base.version_major), 0, 0, 256, 0, 7},
        {"VersionMinor", Group::Base, FIELD(base.version_minor), 0, 0, 256, 0, 8},
        {"VersionReleaseType", Group::Base, FIELD(base.version_release_type), 0, 0, 26, 0, 9},
        {"TSNumber", Group::Base, FIELD(base.ts_number), 0, 0, 64, 0, 5},
        {"CursorType", Group::Base, FIELD(base.cursor_type), 1, 0, 1, 1, 0},
        {"SplashScreenDisable", Group::Base, FIELD(base.splash_screen_disable), 0, 0, 1, 0, 1},
        {"UsePhantomDevice", Group::Base, FIELD(base.use_phantom_device), 0, 0, 1, 0, 1},
        {"TSMaximum", Group::Base, FIELD(base.ts_maximum), 0, 0, 256, 0, 6},
        {"Is_X_Horiz", Group::Instance, FIELD(instance.is_x_horiz), 1, 0, 1, 1, 0},
        {"Flip_X", Group::Instance, FIELD(instance.flip_x), 0, 0, 1, 0, 1},
        {"Flip_Y", Group::Instance, FIELD(instance.flip_y), 0, 0, 1, 0, 1},
        {"Left", Group::Instance, FIELD(instance.left), 0, 0, 65535, 0, 1000},
        {"Right", Group::Instance, FIELD(instance.right), 65535, 256, 65535, 65535, 64000},
        {"Top", Group::Instance, FIELD(instance.top), 0, 0, 65535, 0, 2000},
        {"Bottom", Group::Instance, FIELD(instance.bottom), 65535, 256, 65535, 65535, 63000},
        {"DisableOnBoot", Group::Instance, FIELD(instance.disable_on_boot), 0, 0, 1, 0, 1},
        {"TouchRange", Group::Instance, FIELD(instance.touch_range), 4, 0, 50, 4, 6},
        {"LiftOffTime", Group::Instance, FIELD(instance.liftoff_time), 2, 0, 25, 2, 3},
        {"DriverDebug", Group::Instance, FIELD(instance.driver_debug), 0, 0, 65535, 0, 11},
        {"TouchMode", Group::User, FIELD(user.touch_mode), 1, 0, 5, 1, 4},
        {"PenMode", Group::User, FIELD(user.pen_mode), 2, 0, 2, 2, 1},
        {"PenLFinger", Group::User, FIELD(user.pen_l_finger), 0, 0, 1, 0, 1},
        {"SwapMouseButton", Group::User, FIELD(user.swap_mouse_button), 0, 0, 1, 0, 1},
        {"AudibleClick", Group::User, FIELD(user.audible_click), 0, 0, 3, 0, 2},
        {"AudibleFreq", Group::User, FIELD(user.audible_freq), 1500, 200, 5000, 1500, 880},
        {"AudibleDuration", Group::User, FIELD(user.audible_duration), 200, 50, 600, 200, 120},
        {"HorizontalOffsetOn", Group::User, FIELD(user.horizontal_offset_on), 0, 0, 1, 0, 1},
        {"VerticalOffsetOn", Group::User, FIELD(user.vertical_offset_on), 0, 0, 1, 0, 1},
        {"VerticalCursorOffset", Group::User, FIELD(user.vertical_cursor_offset), 0, 0, 512, 0, 12},
        {"SteadyTime", Group::User, FIELD(user.steady_time), 4, 0, 25, 4, 13},
        {"TouchdownFlashTime", Group::User, FIELD(user.touchdown_flash_time), 2, 0, 65535, 2, 14},
        {"LiftoffFlashTime", Group::User, FIELD(user.liftoff_flash_time), 2, 0, 65535, 2, 15},
        {"LLcalX", Group::VideoMode, FIELD(video_mode.ll_cal_x), 0, 0, 65535, 0, 101},
        {"LLcalY", Group::VideoMode, FIELD(video_mode.ll_cal_y), 0, 0, 65535, 0, 102},
        {"URcalX", Group::VideoMode, FIELD(video_mode.ur_cal_x), 65535, 0, 65535, 65535, 103},
        {"URcalY", Group::VideoMode, FIELD(video_mode.ur_cal_y), 65535, 0, 65535, 65535, 104},
        {"LLcalPX", Group::VideoMode, FIELD(video_mode.ll_cal_px), 0, 0, 65535, 0, 105},
        {"LLcalPY", Group::VideoMode, FIELD(video_mode.ll_cal_py), 0, 0, 65535, 0, 106},
        {"URcalPX", Group::VideoMode, FIELD(video_mode.ur_cal_px), 65535, 0, 65535, 65535, 107},
        {"URcalPY", Group::VideoMode, FIELD(video_mode.ur_cal_py), 65535, 0, 65535, 65535, 108},
        {"FN", Group::VideoMode, FIELD(video_mode.fn), 0, 0, 1048575, 0, 109},
        {"AlignEnable", Group::VideoMode, FIELD(video_mode.align_enable), 0, 0, 1, 0, 1},
        {"AlignUL_X", Group::VideoMode, FIELD(video_mode.align.ul_x), 0, -2048, 2048, 0, 21},
        {"AlignUL_Y", Group::VideoMode, FIELD(video_mode.align.ul_y), 0, -2048, 2048, 0, -22},
        {"AlignLL_X", Group::VideoMode, FIELD(video_mode.align.ll_x), 0, -2048, 2048, 0, 23},
        {"AlignLL_Y", Group::VideoMode, FIELD(video_mode.align.ll_y), 0, -2048, 2048, 0, -24},
        {"AlignLR_X", Group::VideoMode, FIELD(video_mode.align.lr_x), 0, -2048, 2048, 0, 25},
        {"AlignLR_Y", Group::VideoMode, FIELD(video_mode.align.lr_y), 0, -2048, 2048, 0, -26},
        {"AlignUR_X", Group::VideoMode, FIELD(video_mode.align.ur_x), 0, -2048, 2048, 0, 27},
        {"AlignUR_Y", Group::VideoMode, FIELD(video_mode.align.ur_y), 0, -2048, 2048, 0, -28},
        {"AlignCenter_X", Group::VideoMode, FIELD(video_mode.align.center_x), 0, -1024, 1024, 0,
         29},
        {"AlignCenter_Y", Group::VideoMode, FIELD(video_mode.align.center_y), 0, -1024, 1024, 0,
         -30},
    },
    {
        {"VideoMode", TEXT_FIELD(instance.video_mode), "           ", 50},
    },
    {},  // fixed double-click time and area
    {
        {"TSInstalled", Group::Base, Dword("TSInstalled", 0)},
        {"PortName", Group::Instance, Text("PortName", "COM2")},
        {"Baudrate", Group::Instance, Dword("Baudrate", 4800)},
        {"ControllerID", Group::Instance, Text("ControllerID", "QX")},
        {"LeftPixel", Group::Instance, Dword("LeftPixel", 9)},
        {"RightPixel", Group::Instance, Dword("RightPixel", 9)},
        {"TopPixel", Group::Instance, Dword("TopPixel", 9)},
        {"BottomPixel", Group::Instance, Dword("BottomPixel", 9)},
        {"DoubleClickSpeed", Group::Mouse, Text("DoubleClickSpeed", "660")},
        {"DoubleClickHeight", Group::Mouse, Text("DoubleClickHeight", "8")},
        {"DoubleClickWidth", Group::Mouse, Text("DoubleClickWidth", "9")},
    },
};

// The Windows 98 USB driver: the 9x base key, pixel extents, touch modes 0 to 3, no press times.
const ReaderTable kUsb98{
    "usb98",
    ParameterReader::Usb98,
    kUsb,
    k9xBase,
    "HKLM\\System\\CurrentControlSet\\Services\\VxD\\QvxTch\\USB0000abcd\\           ",
    {
        // name, group, field, default, min, max, wrong type, sample
        {"VersionMajor", Group::Base, FIELD(base.version_major), 0, 0, 256, 0, 7},
        {"VersionMinor", Group::Base, FIELD(base.version_minor), 0, 0, 256, 0, 8},
        {"VersionReleaseType", Group::Base, FIELD(base.version_release_type), 0, 0, 26, 0, 9},
        {"TSNumber", Group::Base, FIELD(base.ts_number), 0, 0, 64, 0, 5},
        {"CursorType", Group::Base, FIELD(base.cursor_type), 1, 0, 1, 1, 0},
        {"SplashScreenDisable", Group::Base, FIELD(base.splash_screen_disable), 0, 0, 1, 0, 1},
        {"TSMaximum", Group::Base, FIELD(base.ts_maximum), 0, 0, 1000000, 0, 6},
        {"Is_X_Horiz", Group::Instance, FIELD(instance.is_x_horiz), 1, 0, 1, 1, 0},
        {"Flip_X", Group::Instance, FIELD(instance.flip_x), 0, 0, 1, 0, 1},
        {"Flip_Y", Group::Instance, FIELD(instance.flip_y), 0, 0, 1, 0, 1},
        {"Left", Group::Instance, FIELD(instance.left), 0, 0, 65535, 0, 1000},
        {"Right", Group::Instance, FIELD(instance.right), 65535, 0, 65535, 65535, 64000},
        {"Top", Group::Instance, FIELD(instance.top), 0, 0, 65535, 0, 2000},
        {"Bottom", Group::Instance, FIELD(instance.bottom), 65535, 0, 65535, 65535, 63000},
        {"DisableOnBoot", Group::Instance, FIELD(instance.disable_on_boot), 0, 0, 1, 0, 1},
        {"TouchRange", Group::Instance, FIELD(instance.touch_range), 4, 0, 50, 4, 6},
        {"LiftOffTime", Group::Instance, FIELD(instance.liftoff_time), 2, 0, 25, 2, 3},
        {"DriverDebug", Group::Instance, FIELD(instance.driver_debug), 0, 0, 65535, 0, 11},
        {"LeftPixel", Group::Instance, FIELD(instance.left_pixel), 0, -10000, 10000, 0, -5},
        {"RightPixel", Group::Instance, FIELD(instance.right_pixel), 1023, -10000, 10000, 1023,
         1279},
        {"TopPixel", Group::Instance, FIELD(instance.top_pixel), 0, -10000, 10000, 0, 7},
        {"BottomPixel", Group::Instance, FIELD(instance.bottom_pixel), 767, -10000, 10000, 767,
         1023},
        {"TouchMode", Group::User, FIELD(user.touch_mode), 1, 0, 3, 1, 2},
        {"PenMode", Group::User, FIELD(user.pen_mode), 2, 0, 2, 2, 1},
        {"PenLFinger", Group::User, FIELD(user.pen_l_finger), 0, 0, 1, 0, 1},
        {"SwapMouseButton", Group::User, FIELD(user.swap_mouse_button), 0, 0, 1, 0, 1},
        {"AudibleClick", Group::User, FIELD(user.audible_click), 0, 0, 3, 0, 3},
        {"AudibleFreq", Group::User, FIELD(user.audible_freq), 1500, 200, 5000, 1500, 880},
        {"AudibleDuration", Group::User, FIELD(user.audible_duration), 200, 50, 600, 200, 120},
        {"HorizontalOffsetOn", Group::User, FIELD(user.horizontal_offset_on), 0, 0, 1, 0, 1},
        {"VerticalOffsetOn", Group::User, FIELD(user.vertical_offset_on), 0, 0, 1, 0, 1},
        {"VerticalCursorOffset", Group::User, FIELD(user.vertical_cursor_offset), 0, 0, 512, 0, 12},
        {"SteadyTime", Group::User, FIELD(user.steady_time), 4, 0, 25, 4, 13},
        {"LLcalX", Group::VideoMode, FIELD(video_mode.ll_cal_x), 0, 0, 65535, 0, 101},
        {"LLcalY", Group::VideoMode, FIELD(video_mode.ll_cal_y), 0, 0, 65535, 0, 102},
        {"URcalX", Group::VideoMode, FIELD(video_mode.ur_cal_x), 65535, 0, 65535, 65535, 103},
        {"URcalY", Group::VideoMode, FIELD(video_mode.ur_cal_y), 65535, 0, 65535, 65535, 104},
        {"LLcalPX", Group::VideoMode, FIELD(video_mode.ll_cal_px), 0, 0, 65535, 0, 105},
        {"LLcalPY", Group::VideoMode, FIELD(video_mode.ll_cal_py), 0, 0, 65535, 0, 106},
        {"URcalPX", Group::VideoMode, FIELD(video_mode.ur_cal_px), 65535, 0, 65535, 65535, 107},
        {"URcalPY", Group::VideoMode, FIELD(video_mode.ur_cal_py), 65535, 0, 65535, 65535, 108},
        {"FN", Group::VideoMode, FIELD(video_mode.fn), 0, 0, 65535, 0, 109},
        {"AlignEnable", Group::VideoMode, FIELD(video_mode.align_enable), 0, 0, 1, 0, 1},
        {"AlignUL_X", Group::VideoMode, FIELD(video_mode.align.ul_x), 0, -2048, 2048, 0, 21},
        {"AlignUL_Y", Group::VideoMode, FIELD(video_mode.align.ul_y), 0, -2048, 2048, 0, -22},
        {"AlignLL_X", Group::VideoMode, FIELD(video_mode.align.ll_x), 0, -2048, 2048, 0, 23},
        {"AlignLL_Y", Group::VideoMode, FIELD(video_mode.align.ll_y), 0, -2048, 2048, 0, -24},
        {"AlignLR_X", Group::VideoMode, FIELD(video_mode.align.lr_x), 0, -2048, 2048, 0, 25},
        {"AlignLR_Y", Group::VideoMode, FIELD(video_mode.align.lr_y), 0, -2048, 2048, 0, -26},
        {"AlignUR_X", Group::VideoMode, FIELD(video_mode.align.ur_x), 0, -2048, 2048, 0, 27},
        {"AlignUR_Y", Group::VideoMode, FIELD(video_mode.align.ur_y), 0, -2048, 2048, 0, -28},
        {"AlignCenter_X", Group::VideoMode, FIELD(video_mode.align.center_x), 0, -1024, 1024, 0,
         29},
        {"AlignCenter_Y", Group::VideoMode, FIELD(video_mode.align.center_y), 0, -1024, 1024, 0,
         -30},
    },
    {
        {"VideoMode", TEXT_FIELD(instance.video_mode), "           ", 50},
    },
    {
        {"DoubleClickSpeed", Group::Mouse, FIELD(mouse.double_click_speed_ms), 500, "660", 660},
        {"DoubleClickHeight", Group::Mouse, FIELD(mouse.double_click_height), 4, "8", 8},
        {"DoubleClickWidth", Group::Mouse, FIELD(mouse.double_click_width), 4, "9", 9},
    },
    {
        {"TSInstalled", Group::Base, Dword("TSInstalled", 0)},
        {"UsePhantomDevice", Group::Base, Dword("UsePhantomDevice", 1)},
        {"PortName", Group::Instance, Text("PortName", "COM2")},
        {"Baudrate", Group::Instance, Dword("Baudrate", 4800)},
        {"ControllerID", Group::Instance, Text("ControllerID", "QX")},
        {"TouchdownFlashTime", Group::User, Dword("TouchdownFlashTime", 9)},
        {"LiftoffFlashTime", Group::User, Dword("LiftoffFlashTime", 9)},
        {"DoubleClickHeight", Group::Desktop, Text("DoubleClickHeight", "30")},
    },
};

// The four tables, in the order the parameterized suite runs them.
const ReaderTable* const kTables[] = {&kNt, &k9x, &kUsb2000, &kUsb98};

// All ten alignment values, which must be present together or AlignEnable is forced off.
constexpr const char* kAlignmentNames[] = {
    "AlignUL_X", "AlignUL_Y", "AlignLL_X", "AlignLL_Y",     "AlignLR_X",
    "AlignLR_Y", "AlignUR_X", "AlignUR_Y", "AlignCenter_X", "AlignCenter_Y"};

// Lays out one reader's keys. The user key is the .DEFAULT user's, which is also the current
// user of the reads below (a system thread). The video-mode key is the one the default
// VideoMode names.
class TableLayout {
  public:
    // Stores this reader's base key in the layout, so base and instance values go under the key
    // the reader opens.
    explicit TableLayout(const ReaderTable& table) : table_(table) {
        layout_.with_base_key(std::string(DefaultBaseKey(table.reader)));
    }
    // Writes one value to the key its group maps to. Each call adds to the layout, so several
    // values can sit in one key.
    void put(Group group, const LayoutValue& value) {
        // The instance name serves both as the instance key and as the name of the user's subkey.
        const std::string instance = table_.instance;
        switch (group) {
            case Group::Base:
                layout_.base({value});
                return;
            case Group::Instance:
                layout_.instance(instance, {value});
                return;
            case Group::User:
                // User values go under the .DEFAULT key, because the reads run as that user.
                layout_.user(".DEFAULT", instance, {value});
                return;
            case Group::VideoMode:
                // The video-mode key sits under the instance, named by the reader's default
                // VideoMode, since no VideoMode is stored.
                layout_.video_mode(instance, VideoModeKeyName(), {value});
                return;
            case Group::Mouse:
                // Mouse values for the .DEFAULT user.
                layout_.mouse(".DEFAULT", {value});
                return;
            case Group::Desktop:
                // Desktop is written by full path, since the 9x reader's double-click height is
                // looked for there.
                layout_.add("HKU\\.DEFAULT\\Control Panel\\Desktop", {value});
                return;
        }
    }
    // The alignment errors other than `except`, stored as 0, so that AlignEnable is not forced
    // off while a single value is under test.
    void put_alignment_except(std::string_view except) {
        // Each const char* is compared with the string_view by content. Every name except `except`
        // is stored as 0, which is in range for all ten.
        for (const char* name : kAlignmentNames) {
            if (name != except) put(Group::VideoMode, Dword(name, 0));
        }
    }
    // Each call builds a fresh source, so reading twice gives the same result. The source is built
    // without a user name, and the class comment relies on that meaning the .DEFAULT user.
    ParameterSet read() const {
        LayoutParameterSource source(layout_);
        // Passes the reader, its default base key and the table's instance, as the Read helper in
        // the other test does.
        return ReadParameterSet(source,
                                {table_.reader, DefaultBaseKey(table_.reader), table_.instance});
    }

  private:
    // The USB readers' blank default is shorter than the serial readers'. This name has to match
    // the end of the table's video_key, or the report check would fail.
    std::string VideoModeKeyName() const {
        const bool usb =
            table_.reader == ParameterReader::Usb2000 || table_.reader == ParameterReader::Usb98;
        return usb ? "           " : "             ";
    }
    // Kept by reference, so the ReaderTable must outlive this object; the tables here are globals.
    const ReaderTable& table_;
    RegistryLayout layout_;
};

// The key a report must name for a value of the given group. For example, an NT instance value is
// reported under kNtBase + "\0000".
std::string ReportedKey(const ReaderTable& table, Group group) {
    switch (group) {
        case Group::Base:
            return table.base_key;
        case Group::Instance:
            return std::string(table.base_key) + "\\" + table.instance;
        case Group::User:
            // User values are stored under .DEFAULT but reported under HKCU, because the reading
            // user is .DEFAULT itself, so the value comes from the user's own key.
            return std::string("HKCU\\Control Panel\\QvxTch\\") + table.instance;
        case Group::VideoMode:
            return table.video_key;
        case Group::Mouse:
            // Mouse and Desktop values are also reported with HKCU paths.
            return "HKCU\\Control Panel\\Mouse";
        case Group::Desktop:
            return "HKCU\\Control Panel\\Desktop";
    }
    // Reached only for a value outside the enum.
    return "";
}

// Returns the last report with this name, or nullptr if the reader made none.
const ValueReport* FindReport(const ParameterSet& set, std::string_view name) {
    const ValueReport* last = nullptr;
    for (const auto& r : set.reports) {
        if (r.name == name) last = &r;
    }
    return last;
}

// Turns an origin into the word ReportLines prints. "?" appears only for a value outside the enum.
const char* OriginName(ValueOrigin origin) {
    switch (origin) {
        case ValueOrigin::Store:
            return "store";
        case ValueOrigin::Default:
            return "default";
        case ValueOrigin::Clamped:
            return "clamped";
        case ValueOrigin::Forced:
            return "forced";
    }
    return "?";
}

// Renders each report as "key name=value origin" in report order. Two sets compare equal only if
// they hold the same reports with the same keys, values and origins, in the same order.
std::vector<std::string> ReportLines(const ParameterSet& set) {
    std::vector<std::string> lines;
    for (const auto& r : set.reports) {
        lines.push_back(r.key + " " + r.name + "=" + r.value + " " + OriginName(r.origin));
    }
    return lines;
}

// For example, AlignUL_X min - 1 = -2049 is stored as 4294965247. The reader must then take it as
// signed for the clamp to 2048 below.
std::uint32_t AsStored(std::int64_t v) {
    return static_cast<std::uint32_t>(v);  // negative numbers as the registry holds them
}

// Parameterized by table pointer, so each TEST_P below runs once per reader.
class ReaderTables : public ::testing::TestWithParam<const ReaderTable*> {};

// Each number alone: missing, one below its range, one above it, of the wrong type, and of the
// wrong size; the value lands in its own field, read from its own key, with the origin shown.
TEST_P(ReaderTables, EachNumberAloneByTheReadingRules) {
    // Every case below stores at most one number on top of the zeroed alignment values.
    const ReaderTable& table = *GetParam();
    for (const NumberRow& row : table.numbers) {
        struct Case {
            const char* what;
            std::optional<LayoutValue> stored;
            std::int64_t expected;
            ValueOrigin origin;
        };
        // A number stored as text, or as a three-byte DWORD, must fail its read and give
        // wrong_type with origin Default. For example, NT Baudrate stored as 1199 reads 1200, and
        // stored as 19201 reads 19200, both reported as Clamped.
        const Case cases[] = {
            {"missing", std::nullopt, row.default_value, ValueOrigin::Default},
            {"below its range", Dword(row.name, AsStored(row.min - 1)), row.min,
             ValueOrigin::Clamped},
            {"above its range", Dword(row.name, AsStored(row.max + 1)), row.max,
             ValueOrigin::Clamped},
            {"a text", Text(row.name, std::to_string(row.sample)), row.wrong_type,
             ValueOrigin::Default},
            {"three bytes", Raw(row.name, kRegDword, {1, 0, 0}), row.wrong_type,
             ValueOrigin::Default},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(table.label) + " " + row.name + " " + c.what);
            // A fresh layout per case, so no value from an earlier case can leak into this one.
            TableLayout layout(table);
            // Keeps AlignEnable from being forced off. For an alignment row, its own value is left
            // out so that this case alone decides it.
            layout.put_alignment_except(row.name);
            // In the missing case nothing more is stored.
            if (c.stored) layout.put(row.group, *c.stored);
            const ParameterSet set = layout.read();
            EXPECT_EQ(row.field(set), c.expected);
            const ValueReport* report = FindReport(set, row.name);
            ASSERT_NE(report, nullptr);
            // The value must be reported under its own group's key. A value read from a
            // neighbouring key would show here even if the number matched.
            EXPECT_EQ(report->key, ReportedKey(table, row.group));
            // The report holds the decimal text of the resulting number, such as "-2048".
            EXPECT_EQ(report->value, std::to_string(c.expected));
            EXPECT_EQ(report->origin, c.origin);
        }
    }
}

// Every number at once, each with its own sample value: a value read into another's field, or
// two names swapped, shows as a wrong field.
TEST_P(ReaderTables, EveryNumberLandsInItsOwnField) {
    // Every sample is distinct from its default, so a value that was not read, or was read into
    // the wrong field, shows as a mismatch.
    const ReaderTable& table = *GetParam();
    TableLayout layout(table);
    for (const NumberRow& row : table.numbers) {
        // Negative samples such as -22 go through AsStored, like the range tests.
        layout.put(row.group, Dword(row.name, AsStored(row.sample)));
    }
    // The mouse samples are stored too, so that they are checked alongside the numbers.
    for (const MouseRow& row : table.mouse) {
        layout.put(row.group, Text(row.name, row.sample));
    }
    const ParameterSet set = layout.read();
    for (const NumberRow& row : table.numbers) {
        SCOPED_TRACE(std::string(table.label) + " " + row.name);
        // Samples are in range and every alignment value is present, so each must come back
        // exactly and as Store.
        EXPECT_EQ(row.field(set), row.sample);
        const ValueReport* report = FindReport(set, row.name);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->origin, ValueOrigin::Store);
    }
    for (const MouseRow& row : table.mouse) {
        SCOPED_TRACE(std::string(table.label) + " " + row.name);
        // Only the mouse values are checked here; their origins are checked in the mouse test.
        EXPECT_EQ(row.field(set), row.sample_value);
    }
}

// Texts by their stored length: one that fills the field with its terminator is taken; one a
// character longer, or longer with a terminator inside, gives the default.
TEST_P(ReaderTables, EachTextByItsStoredLength) {
    const ReaderTable& table = *GetParam();
    for (const TextRow& row : table.texts) {
        // For PortName, field_chars is 32, so fits is 31.
        const std::size_t fits = row.field_chars - 1;  // the terminator takes the last place
        // "COM1", a terminator, then 'X' up to field_chars + 1 bytes, then a final terminator. For
        // PortName that is 34 bytes: the stored length is too long even though the text before the
        // first terminator is short.
        std::vector<std::uint8_t> nul_inside = {'C', 'O', 'M', '1', 0};
        nul_inside.resize(row.field_chars + 1, 'X');
        nul_inside.push_back(0);
        struct Case {
            const char* what;
            std::optional<LayoutValue> stored;
            std::string expected;
            ValueOrigin origin;
        };
        // "short with a terminator inside" has 7 bytes and must give "COM1". This shows the read
        // keeps only the text before the first terminator when the stored length fits.
        const Case cases[] = {
            {"missing", std::nullopt, row.default_value, ValueOrigin::Default},
            {"fills the field", Text(row.name, std::string(fits, 'v')), std::string(fits, 'v'),
             ValueOrigin::Store},
            {"one too long", Text(row.name, std::string(fits + 1, 'v')), row.default_value,
             ValueOrigin::Default},
            {"too long with a terminator inside", Raw(row.name, kRegSz, nul_inside),
             row.default_value, ValueOrigin::Default},
            {"short with a terminator inside",
             Raw(row.name, kRegSz, {'C', 'O', 'M', '1', 0, 'X', 0}), "COM1", ValueOrigin::Store},
            {"a number", Dword(row.name, 1), row.default_value, ValueOrigin::Default},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(table.label) + " " + row.name + " " + c.what);
            TableLayout layout(table);
            // Every TextRow here is an instance value, so texts are always written to the instance
            // key.
            if (c.stored) layout.put(Group::Instance, *c.stored);
            const ParameterSet set = layout.read();
            EXPECT_EQ(row.field(set), c.expected);
            const ValueReport* report = FindReport(set, row.name);
            ASSERT_NE(report, nullptr);
            // Texts are reported in double quotes. An empty default reports as "".
            EXPECT_EQ(report->value, "\"" + c.expected + "\"");
            EXPECT_EQ(report->origin, c.origin);
        }
    }
}

// Each double-click setting: missing, a decimal text, and texts that are not a plain
// non-negative decimal that fits (failed reads, which give the default).
TEST_P(ReaderTables, EachMouseSettingFromItsKey) {
    const ReaderTable& table = *GetParam();
    for (const MouseRow& row : table.mouse) {
        struct Case {
            const char* what;
            std::optional<LayoutValue> stored;
            std::int64_t expected;
            ValueOrigin origin;
        };
        // The negative and too-large texts fail as parses. A DWORD where a decimal text is
        // expected also fails, giving the default with origin Default.
        const Case cases[] = {
            {"missing", std::nullopt, row.default_value, ValueOrigin::Default},
            {"a decimal", Text(row.name, row.sample), row.sample_value, ValueOrigin::Store},
            {"negative", Text(row.name, "-3"), row.default_value, ValueOrigin::Default},
            {"too large", Text(row.name, "99999999999"), row.default_value, ValueOrigin::Default},
            {"a number", Dword(row.name, 7), row.default_value, ValueOrigin::Default},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(table.label) + " " + row.name + " " + c.what);
            TableLayout layout(table);
            // The row's group decides between Mouse and Desktop, so the reported key must match
            // the same group.
            if (c.stored) layout.put(row.group, *c.stored);
            const ParameterSet set = layout.read();
            EXPECT_EQ(row.field(set), c.expected);
            const ValueReport* report = FindReport(set, row.name);
            ASSERT_NE(report, nullptr);
            EXPECT_EQ(report->key, ReportedKey(table, row.group));
            // The report holds the parsed number, not the stored text.
            EXPECT_EQ(report->value, std::to_string(c.expected));
            EXPECT_EQ(report->origin, c.origin);
        }
    }
}

// Values of the schema this reader does not read change nothing it reports.
TEST_P(ReaderTables, ValuesTheReaderDoesNotReadChangeNothing) {
    const ReaderTable& table = *GetParam();
    // The reports from an empty layout form the baseline.
    const std::vector<std::string> untouched = ReportLines(TableLayout(table).read());
    for (const UnreadRow& row : table.unread) {
        SCOPED_TRACE(std::string(table.label) + " " + row.name);
        TableLayout layout(table);
        // Each unread value is stored alone where another reader would find it. The reports must
        // match the baseline exactly in key, value, origin and order.
        layout.put(row.group, row.value);
        EXPECT_EQ(ReportLines(layout.read()), untouched);
    }
}

// Each test is named after the table's label, so a failure names the reader as well as the trace.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderTables, ::testing::ValuesIn(kTables),
                         [](const auto& param_info) {
                             // param_info.param is the table pointer, so the label must be usable
                             // as a test name.
                             return std::string(param_info.param->label);
                         });

}  // namespace
}  // namespace engine
