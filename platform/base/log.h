// Diagnostic log lines of the suite's own code (not the system's event log): one sink per
// process, stderr by default, with a threshold from the QVX_LOG environment variable
// (debug, info, warning, error; default warning).
#pragma once

#include <functional>
#include <string_view>

namespace qvx {

enum class LogLevel { Debug, Info, Warning, Error };

using LogSink = std::function<void(LogLevel, std::string_view component, std::string_view text)>;

void Log(LogLevel level, std::string_view component, std::string_view text);
// Replaces the sink (nullptr: back to stderr); returns the previous one.
LogSink SetLogSink(LogSink sink);
void SetLogThreshold(LogLevel level);

}  // namespace qvx
