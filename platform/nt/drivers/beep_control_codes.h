// The beep device's interface: its name, its one control code and the record it carries.
#pragma once

#include "platform/nt/io_codes.h"

namespace nt {

inline constexpr const char16_t* kBeepDeviceName = u"\\Device\\Beep";

inline constexpr ULONG IOCTL_BEEP_SET =
    CTL_CODE(FILE_DEVICE_BEEP, 0, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_BEEP_SET == 0x00010000);

// A tone of Frequency hertz for Duration milliseconds; either zero silences the speaker.
struct BEEP_SET_PARAMETERS {
    ULONG Frequency;
    ULONG Duration;
};
static_assert(sizeof(BEEP_SET_PARAMETERS) == 8);

}  // namespace nt
