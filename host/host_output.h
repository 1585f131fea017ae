// Where the host's pointer records and beeps go: always a printed line, and in desktop mode also
// the desktop's pointer (uinput, else the X display) and the PC speaker, where this Linux
// machine has them. A pointer or speaker that is missing leaves just the printed line.
#pragma once

#include <memory>
#include <string>

#include "host/echo_sinks.h"
#include "host/host_options.h"
#include "host/line_printer.h"
#include "platform/base/clock.h"
#include "platform/base/timer_queue.h"

namespace qvx::host {

class HostOutput {
  public:
    HostOutput(Clock& clock, OutputMode mode, LinePrinter& printer);
    ~HostOutput();
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    backends::PointerSink& pointer() { return pointer_; }
    backends::BeepSink& beep() { return beep_; }
    // What was chosen and why, for the start-up report.
    const std::string& pointer_choice() const { return pointer_choice_; }
    const std::string& beep_choice() const { return beep_choice_; }

  private:
    std::string pointer_choice_;
    std::string beep_choice_;
    std::unique_ptr<TimerQueue> speaker_timers_;  // the speaker's tone-off timers
    std::unique_ptr<backends::PointerSink> desktop_pointer_;
    std::unique_ptr<backends::BeepSink> speaker_;
    EchoPointerSink pointer_;
    EchoBeepSink beep_;
};

}  // namespace qvx::host
