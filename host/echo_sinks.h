// Sinks that print a line for each pointer record and each beep, then hand it on to the sink
// that acts on it (the desktop's pointer, the PC speaker), if there is one.
#pragma once

#include <string>

#include "host/line_printer.h"
#include "platform/backends/beep_sink.h"
#include "platform/backends/pointer_sink.h"

namespace qvx::host {

// "pointer at x=32768 y=16384 buttons=left-down": desktop units 0..65535 for an absolute record
// ("by" and pixels for a relative one).
std::string DescribePointerRecord(const backends::PointerRecord& record);
// "beep 1000 Hz 50 ms".
std::string DescribeBeep(std::uint32_t frequency_hz, std::uint32_t duration_ms);

class EchoPointerSink final : public backends::PointerSink {
  public:
    // next: may be null; both must outlive the sink.
    EchoPointerSink(LinePrinter& printer, backends::PointerSink* next)
        : printer_(printer), next_(next) {}
    std::string name() const override;
    void deliver(const backends::PointerRecord& record) override;

  private:
    LinePrinter& printer_;
    backends::PointerSink* next_;
};

class EchoBeepSink final : public backends::BeepSink {
  public:
    EchoBeepSink(LinePrinter& printer, backends::BeepSink* next) : printer_(printer), next_(next) {}
    std::string name() const override;
    void beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) override;

  private:
    LinePrinter& printer_;
    backends::BeepSink* next_;
};

}  // namespace qvx::host
