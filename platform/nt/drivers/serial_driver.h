// The serial port driver: a device "\Device\Serial<n-1>" with the link "\DosDevices\COM<n>" for
// each configured port, opened by one caller at a time, served by a tty or a simulated line.
#pragma once

#include "platform/nt/driver_loader.h"
#include "platform/nt/drivers/serial_port_config.h"
#include "platform/nt/kernel.h"

namespace qvx::drivers {

// The driver's image, named "Serial". Its entry installs the dispatch routines; the ports are
// created by LoadSerialDriver.
nt::DriverImage SerialDriverImage();

// Loads the driver (on a passive thread of the kernel) and creates a port for each entry of the
// table. An entry with a COM number outside 1..256, a taken number, or neither a tty path nor a
// device is refused with STATUS_INVALID_PARAMETER and the driver is unloaded again.
NTSTATUS LoadSerialDriver(nt::Kernel& kernel, const SerialPortTable& ports,
                          nt::DRIVER_OBJECT** driver);

}  // namespace qvx::drivers
