// Sinks that print a line for each pointer record and each beep, then hand it on to the sink
// that acts on it (the desktop's pointer, the PC speaker), if there is one.
#pragma once

#include <mutex>
#include <string>

#include "host/line_printer.h"
#include "platform/backends/beep_sink.h"
#include "platform/backends/pointer_sink.h"

namespace qvx::host {

// "pointer at x=32768 y=16384 left=down (pressed)": where the record puts the pointer (desktop
// units 0..65535 for an absolute record; "by" and pixels for a relative one) and the state of the
// buttons once it is applied, `held` being the state before it. The left button is always shown,
// the right one while it is down or when the record names it; a button whose down flag the
// record carries says "(pressed)", its up flag "(released)", both at once "(clicked)".
std::string DescribePointerRecord(const backends::PointerRecord& record,
                                  const backends::HeldButtons& held);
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
    std::mutex mutex_;            // one record at a time, so lines follow the buttons' order
    backends::HeldButtons held_;  // guarded by mutex_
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
