// One COM port's state, kept in its device object's extension: the line that serves it, the
// input queue with its read time-outs, and the requests the port holds (reads, writes, the wait
// on the event mask). The dispatch routines in serial_*.cpp act on it.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/serial_input_queue.h"
#include "platform/backends/serial_line.h"
#include "platform/nt/device_object.h"
#include "platform/nt/dpc.h"
#include "platform/nt/timer.h"

namespace qvx::drivers {

// A read handed to the input queue, listed while the port holds it, so that the cancel routine
// (which may run on another thread than the queue's completion) finds the queue's id for it.
struct SerialPendingRead {
    nt::IRP* irp = nullptr;
    // Tells this read from a later one in the same request: a read that ends while it is being
    // issued may see its request reused for the next read before the issuing call looks again.
    std::uint64_t listing = 0;
    backends::SerialInputQueue::ReadId id = 0;  // 0 until the queue has taken it
    bool cancel_requested = false;
};

struct SerialPort {
    nt::Kernel* kernel = nullptr;
    nt::DEVICE_OBJECT* device = nullptr;
    int com_number = 0;
    std::u16string link_name;  // "\DosDevices\COMn"

    // The reads the port holds, guarded by the kernel's cancel spin lock: a few entries at most,
    // kept in place, so that a read's listing costs no allocation once the vector has grown to
    // the most reads held at once. Declared before the input queue so that the reads the queue
    // cancels when it goes still find their list.
    std::vector<SerialPendingRead> reads;
    std::uint64_t last_listing = 0;

    std::unique_ptr<backends::SerialLine> line;
    std::unique_ptr<backends::SerialInputQueue> input;
    // Why the line last failed to open, while opens keep failing: a driver that retries every
    // few seconds gets one warning, not one per attempt. Only the create request touches it.
    std::string open_failure;

    // Guarded by the kernel's cancel spin lock.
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
