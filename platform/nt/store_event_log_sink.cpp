// Written error-log entries appended to the store's event log.
#include "platform/nt/store_event_log_sink.h"

#include "platform/base/log.h"
#include "platform/base/strings.h"

namespace nt {

// Every field is copied. UTF-16 texts become UTF-8, insertion strings keep their order, and the
// message and dump bytes are copied as they are.
qvx::reg::EventRecord EventRecordFromEntry(const ErrorLogEntry& entry) {
    qvx::reg::EventRecord record;
    record.system_time = entry.system_time;
    record.source = qvx::Utf16ToUtf8(entry.source);
    record.code = entry.code;
    record.unique_value = entry.unique_value;
    record.final_status = entry.final_status;
    record.device = qvx::Utf16ToUtf8(entry.device_name);
    for (const std::u16string& text : entry.strings)
        record.strings.push_back(qvx::Utf16ToUtf8(text));
    record.message = entry.message;
    record.data = entry.dump_data;
    return record;
}

void StoreEventLogSink::Append(const ErrorLogEntry& entry) {
    // A successful append leaves last_error_ alone, so an earlier failure stays visible after
    // later successes.
    const DWORD error = qvx::reg::AppendEvent(store_, EventRecordFromEntry(entry), nullptr);
    if (error == ERROR_SUCCESS) return;
    last_error_.store(error);
    // The log line names the entry's source, the store's error and the store's own last message,
    // so the lost entry can be traced.
    qvx::Log(qvx::LogLevel::Error, "eventlog",
             "the event log lost an entry of " + qvx::Utf16ToUtf8(entry.source) + ": " +
                 qvx::Win32ErrorName(error) + " " + store_.LastErrorMessage());
}

}  // namespace nt
