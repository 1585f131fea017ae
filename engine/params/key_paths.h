// Where each reader finds a touchscreen's keys: the machine base key, the instance key, the
// video-mode key below it, and the per-user key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/params/parameter_set.h"

namespace engine {

// The machine base key of each reader, relative to HKEY_LOCAL_MACHINE. The NT drivers use their
// service key followed by "\Parameters"; this is the one the installation creates.
inline constexpr std::string_view kNtServiceKey = "System\\CurrentControlSet\\Services\\QvxTch";
inline constexpr std::string_view kNtBaseKey =
    "System\\CurrentControlSet\\Services\\QvxTch\\Parameters";
inline constexpr std::string_view kWin9xBaseKey =
    "System\\CurrentControlSet\\Services\\VxD\\QvxTch";
inline constexpr std::string_view kUserKeyRoot = "Control Panel\\QvxTch";
inline constexpr std::string_view kMouseKey = "Control Panel\\Mouse";
inline constexpr std::string_view kDesktopKey = "Control Panel\\Desktop";

std::string_view DefaultBaseKey(ParameterReader reader);

// "%04d": the instance key name of serial touchscreen number n.
std::string SerialInstanceName(std::uint32_t number);
// "USB%08x": the instance key name of the USB touchscreen with this controller serial number.
std::string UsbInstanceName(std::uint32_t serial_number);

// The NT base key path from a driver's service key path ("%.*ls\Parameters").
std::string BaseKeyFromServiceKey(std::string_view service_key);

struct TouchscreenKeys {
    std::string base;      // HKLM
    std::string instance;  // HKLM: base\<instance name>
    std::string user;      // HKCU (and HKU\.DEFAULT on NT and Windows 2000)
    std::string video_mode(std::string_view video_mode_name) const {
        return instance + "\\" + std::string(video_mode_name);
    }
};

TouchscreenKeys KeysFor(std::string_view base_key, std::string_view instance_name);

}  // namespace engine
