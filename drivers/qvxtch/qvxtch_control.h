// The serial touchscreen driver's control interface as user mode and the driver both see it:
// the control device's name, the request codes, the private statuses and the records that
// travel with the requests.
#pragma once

#include <cstdint>

namespace qvxtch {

// "\\.\QvxTch%i" from user mode, "\DosDevices\QvxTch%d" in the kernel.
inline constexpr const char16_t* kControlDeviceFormat = u"\\DosDevices\\QvxTch%d";
inline constexpr const char16_t* kUserDevicePrefix = u"\\\\.\\QvxTch";

// Device type 0x1A, buffered, any access: 0x1A0000 + function × 4.
constexpr std::uint32_t ControlCode(std::uint32_t function) {
    return 0x1A0000u + function * 4u;
}
// The four codes of device type 0x8300 that NT also accepts.
constexpr std::uint32_t LegacyControlCode(std::uint32_t function) {
    return 0x83000000u + function * 4u;
}

inline constexpr std::uint32_t IOCTL_QVX_POINTER_ON = ControlCode(0x813);
inline constexpr std::uint32_t IOCTL_QVX_POINTER_OFF = ControlCode(0x814);
inline constexpr std::uint32_t IOCTL_QVX_SEND_COMMAND = ControlCode(0x815);
inline constexpr std::uint32_t IOCTL_QVX_READ_REPLY = ControlCode(0x816);
inline constexpr std::uint32_t IOCTL_QVX_OPEN_SESSION = ControlCode(0x817);
inline constexpr std::uint32_t IOCTL_QVX_CLOSE_SESSION = ControlCode(0x818);
inline constexpr std::uint32_t IOCTL_QVX_READ_LINE = ControlCode(0x819);
inline constexpr std::uint32_t IOCTL_QVX_WRITE_LINE = ControlCode(0x820);
inline constexpr std::uint32_t IOCTL_QVX_RAW_READ = ControlCode(0x823);
inline constexpr std::uint32_t IOCTL_QVX_RAW_WRITE = ControlCode(0x825);
inline constexpr std::uint32_t IOCTL_QVX_IS_OWNER = ControlCode(0x826);
inline constexpr std::uint32_t IOCTL_QVX_SET_BYTE_TIMEOUT = ControlCode(0x827);
inline constexpr std::uint32_t IOCTL_QVX_RELOAD = ControlCode(0x828);
inline constexpr std::uint32_t IOCTL_QVX_GET_VERSION = ControlCode(0x831);
inline constexpr std::uint32_t IOCTL_QVX_GET_STATUS = ControlCode(0x832);
inline constexpr std::uint32_t IOCTL_QVX_ACCEPTED_FIRST = ControlCode(0x833);  // to 0x837
inline constexpr std::uint32_t IOCTL_QVX_ACCEPTED_LAST = ControlCode(0x837);
inline constexpr std::uint32_t IOCTL_QVX_GET_OWNER_NAME = ControlCode(0x838);

inline constexpr std::uint32_t IOCTL_QVX_LEGACY_RELOAD = LegacyControlCode(0x830);
inline constexpr std::uint32_t IOCTL_QVX_LEGACY_FIRST_NOOP = LegacyControlCode(0x831);
inline constexpr std::uint32_t IOCTL_QVX_LEGACY_LAST_NOOP = LegacyControlCode(0x833);

static_assert(IOCTL_QVX_POINTER_ON == 0x1A204C);
static_assert(IOCTL_QVX_OPEN_SESSION == 0x1A205C);
static_assert(IOCTL_QVX_RAW_READ == 0x1A208C);
static_assert(IOCTL_QVX_GET_VERSION == 0x1A20C4);
static_assert(IOCTL_QVX_GET_OWNER_NAME == 0x1A20E0);
static_assert(IOCTL_QVX_LEGACY_RELOAD == 0x830020C0);
static_assert(IOCTL_QVX_LEGACY_LAST_NOOP == 0x830020CC);

// The driver's private final statuses.
inline constexpr std::uint32_t kStatusSessionOpen = 0xFFFF0001;  // a session is already open
inline constexpr std::uint32_t kStatusNotOwner = 0xFFFF0002;     // not the owner, or no session
inline constexpr std::uint32_t kStatusReadPending = 0xFFFF0003;  // a raw read is pending
inline constexpr std::uint32_t kStatusTimeout = 0xFFFF0005;      // no reply, or no byte
inline constexpr std::uint32_t kStatusWriteFailed = 0xFFFF0006;  // writing to the port failed

inline constexpr std::size_t kOwnerNameSize = 128;

// The input of IOCTL_QVX_OPEN_SESSION when it names its owner.
struct SessionOpen {
    std::uint8_t owner_name[kOwnerNameSize];  // opaque; callers store a UTF-16 name
    std::int32_t byte_timeout_ms;             // per-byte time-out, 0: no limit
};
static_assert(sizeof(SessionOpen) == 132);

struct DriverVersion {
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t release;
    std::uint16_t build;
};
static_assert(sizeof(DriverVersion) == 8);
inline constexpr DriverVersion kDriverVersion{5, 50, 1, 2};

struct TouchStatus {
    std::uint32_t reserved0;
    std::uint8_t reserved4;
    std::uint8_t touching;  // 1 while a touch is in progress
    std::uint16_t reserved6;
    std::uint32_t kind1_touchdowns;  // since start
    std::uint32_t kind0_touchdowns;
    std::uint8_t pointer_enabled;  // 1 while pointer output is on
    std::uint8_t reserved17[3];
};
static_assert(sizeof(TouchStatus) == 20);

}  // namespace qvxtch
