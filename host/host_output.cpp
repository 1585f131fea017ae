// Choosing the desktop's pointer and the PC speaker behind the printed lines.
#include "host/host_output.h"

#include "platform/backends/pc_speaker_beep_sink.h"
#include "platform/backends/pointer_sink_chooser.h"
#include "platform/backends/recording_pointer_sink.h"

namespace qvx::host {
namespace {

constexpr const char* kPrintOnly = "printed only (--output print)";

// Why the speaker is not used when the mode does not ask for it.
const char* SpeakerNotWanted(OutputMode mode) {
    return mode == OutputMode::kXDisplay ? "printed only (--output x sends only the pointer)"
                                         : kPrintOnly;
}

// The chooser's last resort is a recorder, which would print a second line per record and keep
// every record for ever; the printed line is all the host wants then.
std::unique_ptr<backends::PointerSink> ChooseDesktopPointer(OutputMode mode, std::string* choice) {
    backends::PointerSinkOptions options = backends::PointerSinkOptions::FromEnvironment();
    options.echo = nullptr;
    options.try_uinput = mode == OutputMode::kDesktop;
    backends::PointerSinkChoice chosen = backends::ChoosePointerSink(options);
    if (dynamic_cast<backends::RecordingPointerSink*>(chosen.sink.get()) != nullptr) {
        *choice = "printed only (" + chosen.reason + ")";
        return nullptr;
    }
    *choice = chosen.sink->name() + " (" + chosen.reason + ")";
    return std::move(chosen.sink);
}

std::unique_ptr<backends::BeepSink> FindSpeaker(TimerQueue& timers, std::string* choice) {
    std::string why_not;
    std::unique_ptr<backends::BeepSink> speaker =
        backends::PcSpeakerBeepSink::Find(timers, why_not);
    *choice = speaker != nullptr ? speaker->name() : "printed only (" + why_not + ")";
    return speaker;
}

}  // namespace

HostOutput::HostOutput(Clock& clock, OutputMode mode, LinePrinter& printer)
    : pointer_choice_(kPrintOnly),
      beep_choice_(SpeakerNotWanted(mode)),
      speaker_timers_(mode == OutputMode::kDesktop ? std::make_unique<TimerQueue>(clock, "speaker")
                                                   : nullptr),
      desktop_pointer_(mode != OutputMode::kPrint ? ChooseDesktopPointer(mode, &pointer_choice_)
                                                  : nullptr),
      speaker_(speaker_timers_ ? FindSpeaker(*speaker_timers_, &beep_choice_) : nullptr),
      pointer_(printer, desktop_pointer_.get()),
      beep_(printer, speaker_.get()) {}

HostOutput::~HostOutput() = default;

}  // namespace qvx::host
