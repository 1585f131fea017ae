// The pointer sink choice.
#include "platform/backends/pointer_sink_chooser.h"

#include <cstdlib>

#include "platform/backends/recording_pointer_sink.h"
#include "platform/backends/uinput_pointer_sink.h"
#include "platform/backends/xtest_pointer_sink.h"
#include "platform/base/log.h"

namespace qvx::backends {
namespace {

// Tries uinput, then the X display with XTest, then falls back to the recorder, adding each reason
// one is passed over to passed_over with "; " between them. Example: "uinput not wanted; no X
// display is set".
PointerSinkChoice Choose(const PointerSinkOptions& options) {
    std::string passed_over;
    if (!options.try_uinput) {
        passed_over = "uinput not wanted";
    } else if (!UinputWritable()) {
        passed_over = std::string(kUinputPath) + " is not writable";
    } else {
        std::string why_not;
        if (auto sink = UinputPointerSink::Create(why_not)) {
            return {std::move(sink), std::string(kUinputPath) + " is writable"};
        }
        passed_over = why_not;
    }
    if (options.display.empty()) {
        passed_over += "; no X display is set";
    } else {
        std::string why_not;
        if (auto sink = XTestPointerSink::Create(options.display.c_str(), why_not)) {
            return {std::move(sink),
                    passed_over + "; the X display '" + options.display + "' opened with XTest"};
        }
        passed_over += "; " + why_not;
    }
    // The recorder always works, so the returned reason lists every earlier refusal.
    return {std::make_unique<RecordingPointerSink>(nullptr, options.echo), passed_over};
}

}  // namespace

PointerSinkOptions PointerSinkOptions::FromEnvironment() {
    PointerSinkOptions options;
    const char* display = std::getenv("DISPLAY");
    // An unset DISPLAY becomes empty, which makes Choose skip the X pointer.
    options.display = display != nullptr ? display : "";
    options.echo = stdout;
    return options;
}

PointerSinkChoice ChoosePointerSink(const PointerSinkOptions& options) {
    PointerSinkChoice choice = Choose(options);
    // The log line names the chosen sink and why it was chosen.
    Log(LogLevel::Info, "pointer sink", choice.sink->name() + ": " + choice.reason);
    return choice;
}

}  // namespace qvx::backends
