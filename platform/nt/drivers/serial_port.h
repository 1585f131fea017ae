// One COM port's state, kept in its device object's extension: the line that serves it, the
// input queue with its read time-outs, and the requests the port holds (reads, writes, the wait
// on the event mask). The dispatch routines in serial_*.cpp act on it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/backends/serial_input_queue.h"
#include "platform/backends/serial_line.h"
#include "platform/nt/device_object.h"
#include "platform/nt/dpc.h"
#include "platform/nt/timer.h"

namespace qvx::drivers {

// A read handed to the input queue; shared between the queue's completion and the cancel
// routine, which may run on different threads.
struct SerialPendingRead {
    nt::IRP* irp = nullptr;
    backends::SerialInputQueue::ReadId id = 0;  // 0 until the queue has taken it
    bool cancel_requested = false;
};

struct SerialPort {
    nt::Kernel* kernel = nullptr;
    nt::DEVICE_OBJECT* device = nullptr;
    int com_number = 0;
    std::u16string link_name;  // "\DosDevices\COMn"
    std::unique_ptr<backends::SerialLine> line;
    std::unique_ptr<backends::SerialInputQueue> input;

    // Guarded by the kernel's cancel spin lock.
    std::map<nt::IRP*, std::shared_ptr<SerialPendingRead>> reads;
    std::deque<nt::IRP*> writes;  // the front one is on the line
    bool write_timed_out = false;
    nt::ULONG wait_mask = 0;
    nt::ULONG events = 0;  // events seen since the mask was set or a wait took them
    nt::IRP* wait_irp = nullptr;
    std::uint64_t reported_overruns = 0;  // the input queue's overruns at the last status query

    nt::KTIMER write_timer;
    nt::KDPC write_timeout_dpc;
};

SerialPort* PortOf(nt::DEVICE_OBJECT* device);

// Completes a request with a status and a count.
NTSTATUS CompleteRequest(nt::IRP* irp, NTSTATUS status, nt::ULONG_PTR information = 0);

// Dispatch routines, one file each.
NTSTATUS SerialRead(nt::DEVICE_OBJECT* device, nt::IRP* irp);
NTSTATUS SerialWrite(nt::DEVICE_OBJECT* device, nt::IRP* irp);
NTSTATUS SerialDeviceControl(nt::DEVICE_OBJECT* device, nt::IRP* irp);

// Wait-mask handling (serial_wait_mask.cpp), called from the device control routine and when
// characters arrive.
NTSTATUS SerialSetWaitMask(SerialPort* port, nt::IRP* irp);
NTSTATUS SerialWaitOnMask(SerialPort* port, nt::IRP* irp);
void SerialNoteEvents(SerialPort* port, nt::ULONG events);

// Ending what the port holds: on a receive abort, a transmit abort, and at cleanup.
void SerialCancelReads(SerialPort* port);
void SerialCancelWrites(SerialPort* port);
void SerialCancelWait(SerialPort* port);
void SerialInitializeWrites(SerialPort* port);

}  // namespace qvx::drivers
