// The parameter record that a touchscreen driver keeps: the driver-wide base values, the
// instance, user and video-mode values of one touchscreen, and the system double-click
// settings, each as the driver uses it after the reading rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_config.h"

namespace engine {

// Which driver reads the set; each reads the same schema with its own keys, defaults and ranges.
enum class ParameterReader { NtSerial, Win9xSerial, Usb2000, Usb98 };

struct BaseValues {
    std::uint32_t ts_number = 1;  // TSNumber
    std::uint32_t cursor_type = 1;
    std::uint32_t splash_screen_disable = 0;
    std::uint32_t ts_installed = 1;
    std::uint32_t version_major = 0;
    std::uint32_t version_minor = 0;
    std::uint32_t version_release_type = 0;
    std::uint32_t use_phantom_device = 0;
    std::uint32_t ts_maximum = 0;  // USB readers only
};

struct InstanceValues {
    std::string video_mode;  // VideoMode: names the video-mode key
    std::string port_name;   // PortName: empty means the touchscreen is not started
    std::string controller_id;
    std::uint32_t baudrate = 9600;
    std::uint32_t is_x_horiz = 1;
    std::uint32_t flip_x = 0;
    std::uint32_t flip_y = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 65535;
    std::uint32_t top = 0;
    std::uint32_t bottom = 65535;
    std::uint32_t disable_on_boot = 0;
    std::uint32_t touch_range = 4;
    std::uint32_t liftoff_time = 2;
    std::uint32_t driver_debug = 0;
    // Screen-pixel extent of the Windows 98 USB driver.
    std::int32_t left_pixel = 0;
    std::int32_t right_pixel = 1023;
    std::int32_t top_pixel = 0;
    std::int32_t bottom_pixel = 767;
};

struct UserValues {
    std::uint32_t touch_mode = 1;
    std::uint32_t pen_mode = 2;
    std::uint32_t pen_l_finger = 0;
    std::uint32_t swap_mouse_button = 0;
    std::uint32_t audible_click = 1;
    std::uint32_t audible_freq = 1500;
    std::uint32_t audible_duration = 200;
    std::uint32_t horizontal_offset_on = 0;
    std::uint32_t vertical_offset_on = 0;
    std::uint32_t vertical_cursor_offset = 0;
    std::uint32_t steady_time = 4;
    std::uint32_t touchdown_flash_time = 2;
    std::uint32_t liftoff_flash_time = 2;
};

// The calibration block and the alignment values of the current video mode.
struct VideoModeValues {
    std::uint32_t ll_cal_x = 0, ll_cal_y = 0, ur_cal_x = 65535, ur_cal_y = 65535;
    std::uint32_t ll_cal_px = 0, ll_cal_py = 0, ur_cal_px = 65535, ur_cal_py = 65535;
    std::uint32_t fn = 0;
    std::uint32_t align_enable = 0;
    AlignmentErrors align;
};

struct MouseSettings {
    std::uint32_t double_click_speed_ms = 500;
    std::uint32_t double_click_height = 4;
    std::uint32_t double_click_width = 4;  // read, not used
};

// Where a value the driver uses came from.
enum class ValueOrigin {
    Store,    // read as stored
    Default,  // missing, wrong type or size, or its key could not be read
    Clamped,  // stored outside its range and limited to it
    Forced,   // AlignEnable switched off because an alignment value failed to read
};

struct ValueReport {
    std::string key;  // the key read, as "HKLM\..." or "HKCU\..."
    std::string name;
    std::string value;  // decimal, or the text in quotes
    ValueOrigin origin = ValueOrigin::Default;
};

struct ParameterSet {
    BaseValues base;
    InstanceValues instance;
    UserValues user;
    VideoModeValues video_mode;
    MouseSettings mouse;
    std::vector<ValueReport> reports;  // every value read, in reading order
};

}  // namespace engine
