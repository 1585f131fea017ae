// The beep device "\Device\Beep": each IOCTL_BEEP_SET sounds a tone on a beep sink (the PC
// speaker, or a recorder).
#pragma once

#include "platform/backends/beep_sink.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/kernel.h"

namespace qvx::drivers {

nt::DriverImage BeepDriverImage();

// Loads the driver and creates the device; the sink must outlive the driver.
NTSTATUS LoadBeepDriver(nt::Kernel& kernel, backends::BeepSink& sink, nt::DRIVER_OBJECT** driver);

}  // namespace qvx::drivers
