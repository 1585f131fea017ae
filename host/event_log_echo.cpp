// Printing the kernel's error-log entries as they are written.
#include "host/event_log_echo.h"

#include <cstdio>

#include "platform/base/strings.h"

namespace qvx::host {

// The code is printed as eight zero-padded upper-case hex digits, so 0xE0070005 gives "E0070005".
// When the entry carries message text, that text ends the line and the device name and insertion
// strings are left out. Otherwise the device name follows, then each insertion string quoted and
// separated by commas.
std::string DescribeEventLogEntry(const nt::ErrorLogEntry& entry) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(entry.code));
    std::string text = "event log: " + Utf16ToUtf8(entry.source) + " " + code + ": ";
    if (!entry.message.empty()) return text + entry.message;
    text += "device " + Utf16ToUtf8(entry.device_name);
    for (const std::u16string& insertion : entry.strings)
        text += ", \"" + Utf16ToUtf8(insertion) + "\"";
    return text;
}

// The entry reaches next_ before anything is printed. The printer is loaded once, so the check and
// the call use the same pointer even if set_printer changes it meanwhile.
void EventLogEcho::Append(const nt::ErrorLogEntry& entry) {
    next_.Append(entry);
    if (LinePrinter* printer = printer_.load())
        printer->Print("qvxhost: " + DescribeEventLogEntry(entry));
}

}  // namespace qvx::host
