// Key names and paths of the parameter set.
#include "engine/params/key_paths.h"

#include <cstdio>

namespace engine {

// The two NT-family readers (NtSerial, Usb2000) share the NT base key, and the two Windows 9x
// readers share the VxD key. The return after the switch is reached only by a value outside the
// four listed readers.
std::string_view DefaultBaseKey(ParameterReader reader) {
    switch (reader) {
        case ParameterReader::NtSerial:
        case ParameterReader::Usb2000:
            return kNtBaseKey;
        case ParameterReader::Win9xSerial:
        case ParameterReader::Usb98:
            return kWin9xBaseKey;
    }
    return kNtBaseKey;
}

// The number is zero-padded to four digits, so 3 gives "0003", while 12345 stays as five digits.
// The 16-byte buffer fits any 32-bit value, which is at most ten digits.
std::string SerialInstanceName(std::uint32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "%04u", number);
    return name;
}

// The prefix plus eight lowercase hex digits, so 0x12abcd gives "USB0012abcd". At 12 bytes it
// always fits the buffer.
std::string UsbInstanceName(std::uint32_t serial_number) {
    char name[16];
    std::snprintf(name, sizeof name, "USB%08x", serial_number);
    return name;
}

std::string BaseKeyFromServiceKey(std::string_view service_key) {
    return std::string(service_key) + "\\Parameters";
}

// The user key hangs off kUserKeyRoot, not off the base key, so a custom base key moves only the
// machine keys.
TouchscreenKeys KeysFor(std::string_view base_key, std::string_view instance_name) {
    TouchscreenKeys keys;
    keys.base = std::string(base_key);
    keys.instance = keys.base + "\\" + std::string(instance_name);
    keys.user = std::string(kUserKeyRoot) + "\\" + std::string(instance_name);
    return keys;
}

}  // namespace engine
