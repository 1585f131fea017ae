// The host's echo of the kernel's error log: every entry a driver writes goes on to the store's
// event log and is also printed as a line, so that a user running qvxhost sees at once that the
// touchscreen's port did not open or the controller did not answer, without asking qvxctl.
#pragma once

#include <atomic>
#include <string>

#include "host/line_printer.h"
#include "platform/nt/error_log.h"

namespace qvx::host {

// "event log: QvxTch E0070005: Touchscreen was not found on communications port COM9 for device
// \Device\PointerPort0" (the entry's code and text; its device and insertion strings when the
// driver has no text for the code).
std::string DescribeEventLogEntry(const nt::ErrorLogEntry& entry);

class EventLogEcho final : public nt::EventLogSink {
  public:
    // next: where the entry is kept (the store's event log); must outlive the echo.
    explicit EventLogEcho(nt::EventLogSink& next) : next_(next) {}

    // Entries written from now on are also printed, "qvxhost: " first (nullptr: not printed).
    // The printer must outlive the echo or be taken away first.
    void set_printer(LinePrinter* printer) { printer_.store(printer); }
    void Append(const nt::ErrorLogEntry& entry) override;

  private:
    nt::EventLogSink& next_;
    std::atomic<LinePrinter*> printer_{nullptr};  // atomic: set by the host, read by drivers
};

}  // namespace qvx::host
