// The four readers of the parameter set, with their defaults and ranges.
#include "engine/params/parameter_reader.h"

#include "engine/params/group_reader.h"
#include "engine/params/key_paths.h"

namespace engine {
namespace {

// Ranges given to GroupReader::number: a stored value outside one is limited to it and reported as
// Clamped.
constexpr Range kFlag{0, 1};
constexpr Range kExtent{0, 65535};
constexpr Range kAlignCorner{-2048, 2048};
constexpr Range kAlignCenter{-1024, 1024};
// Field sizes count the terminator, so a PortName may hold 31 characters and a ControllerID 25.
constexpr std::size_t kVideoModeField = 50;  // 49 characters and the terminator
constexpr std::size_t kPortNameField = 32;
constexpr std::size_t kControllerIdField = 26;

bool IsUsb(ParameterReader r) {
    return r == ParameterReader::Usb2000 || r == ParameterReader::Usb98;
}

// Where this is called differs by reader: NtSerial reads the versions after TSInstalled, the USB
// readers before TSNumber. This keeps the reports in each driver's own reading order.
void ReadVersions(GroupReader& g, BaseValues& b) {
    b.version_major = g.number("VersionMajor", 0, {0, 256});
    b.version_minor = g.number("VersionMinor", 0, {0, 256});
    b.version_release_type = g.number("VersionReleaseType", 0, {0, 26});
}

// The serial drivers' TSNumber counts their touchscreens; the USB drivers' is the first
// control-device number they give, above the serial touchscreens, so it may be 0.
void ReadBase(GroupReader& g, ParameterReader reader, BaseValues& b) {
    // Values a reader skips keep the BaseValues defaults and get no report; for example,
    // Win9xSerial reads no versions, TSInstalled or UsePhantomDevice. Usb98 allows a TSMaximum up
    // to 1000000, while Usb2000 allows only up to 256.
    switch (reader) {
        case ParameterReader::NtSerial:
            b.ts_number = g.number("TSNumber", 1, {1, 64});
            b.cursor_type = g.number("CursorType", 1, kFlag);
            b.splash_screen_disable = g.number("SplashScreenDisable", 0, kFlag);
            b.ts_installed = g.number("TSInstalled", 1, kFlag);
            ReadVersions(g, b);
            b.use_phantom_device = g.number("UsePhantomDevice", 0, kFlag);
            return;
        case ParameterReader::Win9xSerial:
            b.ts_number = g.number("TSNumber", 1, {1, 64});
            b.cursor_type = g.number("CursorType", 1, kFlag);
            b.splash_screen_disable = g.number("SplashScreenDisable", 0, kFlag);
            return;
        case ParameterReader::Usb2000:
        case ParameterReader::Usb98:
            ReadVersions(g, b);
            b.ts_number = g.number("TSNumber", 0, {0, 64});
            b.cursor_type = g.number("CursorType", 1, kFlag);
            b.splash_screen_disable = g.number("SplashScreenDisable", 0, kFlag);
            if (reader == ParameterReader::Usb2000) {
                b.use_phantom_device = g.number("UsePhantomDevice", 0, kFlag);
                b.ts_maximum = g.number("TSMaximum", 0, {0, 256});
            } else {
                b.ts_maximum = g.number("TSMaximum", 0, {0, 1000000});
            }
            return;
    }
}

void ReadInstance(GroupReader& g, ParameterReader reader, InstanceValues& v) {
    // The default is a run of blanks whose length differs between USB and serial readers. Because
    // this text names the video-mode key, a missing VideoMode sends the calibration and alignment
    // reads to a key named by those blanks.
    v.video_mode =
        g.text("VideoMode", IsUsb(reader) ? "           " : "             ", kVideoModeField);
    // USB touchscreens read neither a port nor a baud rate, so those fields keep their struct
    // defaults.
    if (!IsUsb(reader)) {
        v.port_name = g.text("PortName", "", kPortNameField);
        v.baudrate = g.number("Baudrate", 9600, {1200, 19200});
    }
    v.is_x_horiz = g.number("Is_X_Horiz", 1, kFlag);
    v.flip_x = g.number("Flip_X", 0, kFlag);
    v.flip_y = g.number("Flip_Y", 0, kFlag);
    // Only Usb2000 raises the lower limit of Right and Bottom, so a stored Right of 100 becomes
    // 256 there but stays 100 for the other readers.
    const Range far_edge = reader == ParameterReader::Usb2000 ? Range{256, 65535} : kExtent;
    v.left = g.number("Left", 0, kExtent);
    v.right = g.number("Right", 65535, far_edge);
    v.top = g.number("Top", 0, kExtent);
    v.bottom = g.number("Bottom", 65535, far_edge);
    v.disable_on_boot = g.number("DisableOnBoot", 0, kFlag);
    v.touch_range = g.number("TouchRange", 4, {0, 50});
    v.liftoff_time = g.number("LiftOffTime", 2, {0, 25});
    v.driver_debug = g.number("DriverDebug", 0, {0, 65535});
    if (reader == ParameterReader::Win9xSerial) {
        v.controller_id = g.text("ControllerID", "", kControllerIdField);
    }
    if (reader == ParameterReader::Usb98) {
        constexpr Range kPixels{-10000, 10000};
        v.left_pixel = g.signed_number("LeftPixel", 0, kPixels);
        v.right_pixel = g.signed_number("RightPixel", 1023, kPixels);
        v.top_pixel = g.signed_number("TopPixel", 0, kPixels);
        v.bottom_pixel = g.signed_number("BottomPixel", 767, kPixels);
    }
}

void ReadUser(GroupReader& g, ParameterReader reader, std::uint32_t ts_number, UserValues& u) {
    // TSNumber comes from the base group, already read, so on NtSerial a set counting 2
    // touchscreens defaults TouchMode to 3 instead of 1.
    const bool nt_default_mode = reader == ParameterReader::NtSerial && ts_number != 1;
    const bool usb = IsUsb(reader);
    // Usb98 limits TouchMode to 3, every other reader to 5.
    u.touch_mode = g.number("TouchMode", nt_default_mode ? 3 : 1,
                            {0, reader == ParameterReader::Usb98 ? 3 : 5});
    u.pen_mode = g.number("PenMode", 2, {0, 2});
    u.pen_l_finger = g.number("PenLFinger", 0, kFlag);
    u.swap_mouse_button = g.number("SwapMouseButton", 0, kFlag);
    u.audible_click = g.number("AudibleClick", usb ? 0 : 1, {0, 3});
    u.audible_freq = g.number("AudibleFreq", 1500, {200, 5000});
    u.audible_duration = g.number("AudibleDuration", 200, {50, 600});
    u.horizontal_offset_on = g.number("HorizontalOffsetOn", 0, kFlag);
    u.vertical_offset_on = g.number("VerticalOffsetOn", 0, kFlag);
    u.vertical_cursor_offset = g.number("VerticalCursorOffset", 0, {0, 512});
    u.steady_time = g.number("SteadyTime", 4, {0, 25});
    // Usb98 reads no flash times, so both keep their default of 2 without a report.
    if (reader != ParameterReader::Usb98) {
        u.touchdown_flash_time = g.number("TouchdownFlashTime", 2, {0, 65535});
        u.liftoff_flash_time = g.number("LiftoffFlashTime", 2, {0, 65535});
    }
}

void ReadCalibration(GroupReader& g, ParameterReader reader, VideoModeValues& v) {
    v.ll_cal_x = g.number("LLcalX", 0, kExtent);
    v.ll_cal_y = g.number("LLcalY", 0, kExtent);
    v.ur_cal_x = g.number("URcalX", 65535, kExtent);
    v.ur_cal_y = g.number("URcalY", 65535, kExtent);
    v.ll_cal_px = g.number("LLcalPX", 0, kExtent);
    v.ll_cal_py = g.number("LLcalPY", 0, kExtent);
    v.ur_cal_px = g.number("URcalPX", 65535, kExtent);
    v.ur_cal_py = g.number("URcalPY", 65535, kExtent);
    // Only Usb2000 accepts FN values above 65535, up to 0xFFFFF.
    v.fn = g.number("FN", 0, {0, reader == ParameterReader::Usb2000 ? 0xFFFFF : 65535});
}

// The alignment group: any failed read of the ten errors switches the correction off for this
// reading, so a half-written set never distorts the pointer.
void ReadAlignment(ParameterSource& source, const std::string& key,
                   std::vector<ValueReport>& reports, VideoModeValues& v) {
    // AlignEnable gets its own GroupReader so that its failed read does not count in
    // g.any_failed(); only the ten error values decide the forcing below.
    GroupReader enable(source, RegistryRoot::LocalMachine, key, reports);
    v.align_enable = enable.number("AlignEnable", 0, kFlag);
    GroupReader g(source, RegistryRoot::LocalMachine, key, reports);
    AlignmentErrors& a = v.align;
    a.ul_x = g.signed_number("AlignUL_X", 0, kAlignCorner);
    a.ul_y = g.signed_number("AlignUL_Y", 0, kAlignCorner);
    a.ll_x = g.signed_number("AlignLL_X", 0, kAlignCorner);
    a.ll_y = g.signed_number("AlignLL_Y", 0, kAlignCorner);
    a.lr_x = g.signed_number("AlignLR_X", 0, kAlignCorner);
    a.lr_y = g.signed_number("AlignLR_Y", 0, kAlignCorner);
    a.ur_x = g.signed_number("AlignUR_X", 0, kAlignCorner);
    a.ur_y = g.signed_number("AlignUR_Y", 0, kAlignCorner);
    a.center_x = g.signed_number("AlignCenter_X", 0, kAlignCenter);
    a.center_y = g.signed_number("AlignCenter_Y", 0, kAlignCenter);
    // The correction is switched off only if it was on. The ten values stay as read, with defaults
    // for the failed ones, and the added Forced report follows the earlier AlignEnable report, so
    // that name appears twice.
    if (g.any_failed() && v.align_enable != 0) {
        v.align_enable = 0;
        reports.push_back({"HKLM\\" + key, "AlignEnable", "0", ValueOrigin::Forced});
    }
}

void ReadMouse(ParameterSource& source, ParameterReader reader, std::vector<ValueReport>& reports,
               MouseSettings& m) {
    // The mouse key is read from the current user with no fallback. Usb2000 reads nothing, so its
    // MouseSettings keep their defaults and add no reports.
    GroupReader mouse(source, RegistryRoot::CurrentUser, std::string(kMouseKey), reports);
    switch (reader) {
        case ParameterReader::NtSerial:
        case ParameterReader::Usb98:
            m.double_click_speed_ms = mouse.decimal_text("DoubleClickSpeed", 500);
            m.double_click_height = mouse.decimal_text("DoubleClickHeight", 4);
            m.double_click_width = mouse.decimal_text("DoubleClickWidth", 4);
            return;
        case ParameterReader::Win9xSerial: {
            m.double_click_speed_ms = mouse.decimal_text("DoubleClickSpeed", 500);
            // Win9xSerial takes the double-click height from the Desktop key with a default of 20
            // and never reads the width.
            GroupReader desktop(source, RegistryRoot::CurrentUser, std::string(kDesktopKey),
                                reports);
            m.double_click_height = desktop.decimal_text("DoubleClickHeight", 20);
            return;
        }
        case ParameterReader::Usb2000:
            return;  // fixed double-click time and area
    }
}

}  // namespace

// The order matters: TSNumber from the base group picks the user TouchMode default, and the
// instance's VideoMode names the video-mode key. So the base and instance groups must be read
// before the user and video-mode groups.
ParameterSet ReadParameterSet(ParameterSource& source, const ReadRequest& request) {
    ParameterSet set;
    const ParameterReader reader = request.reader;
    const std::string_view base =
        request.base_key.empty() ? DefaultBaseKey(reader) : request.base_key;
    const TouchscreenKeys keys = KeysFor(base, request.instance_name);

    GroupReader base_group(source, RegistryRoot::LocalMachine, keys.base, set.reports);
    ReadBase(base_group, reader, set.base);
    GroupReader instance(source, RegistryRoot::LocalMachine, keys.instance, set.reports);
    ReadInstance(instance, reader, set.instance);

    GroupReader user(source, RegistryRoot::CurrentUser, keys.user, set.reports);
    // Only the NT-family readers fall back to HKU\.DEFAULT when a user value is missing.
    if (reader == ParameterReader::NtSerial || reader == ParameterReader::Usb2000) {
        user.with_fallback(RegistryRoot::DefaultUser);
    }
    ReadUser(user, reader, set.base.ts_number, set.user);

    const std::string video_key = keys.video_mode(set.instance.video_mode);
    // Win9xSerial reads no calibration block but still reads the alignment values from the same
    // video-mode key.
    if (reader != ParameterReader::Win9xSerial) {
        GroupReader calibration(source, RegistryRoot::LocalMachine, video_key, set.reports);
        ReadCalibration(calibration, reader, set.video_mode);
    }
    ReadAlignment(source, video_key, set.reports, set.video_mode);
    ReadMouse(source, reader, set.reports, set.mouse);
    return set;
}

}  // namespace engine
