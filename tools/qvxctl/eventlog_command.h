// qvxctl eventlog [--source NAME] [--last N]: the store's event log, oldest first, one line per
// record: its time (UTC), its source, its code in hexadecimal and its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/registry/event_log.h"
#include "platform/registry/store.h"

namespace qvx::ctl {

struct EventLogQuery {
    std::optional<std::string> source;  // only this writer's records (without regard to case)
    std::optional<std::size_t> last;    // only the newest N of them
};

// Parses the arguments after "eventlog"; false, with a message, for a malformed line.
bool ParseEventLogArgs(std::span<const std::string> args, EventLogQuery* query, std::string* error);

// "2000-01-01 00:00:00.000" for a system time (100 ns units since 1601-01-01, UTC).
std::string FormatSystemTime(std::int64_t system_time);
// "2000-01-01 00:00:00.000  QvxTch  0xE0070005  <text>". A record without text shows its
// device and insertion strings instead.
std::string FormatEventRecord(const reg::EventRecord& record);

// The records the query selects, oldest first.
DWORD SelectEvents(reg::Store& store, const EventLogQuery& query,
                   std::vector<reg::EventRecord>* records);

int RunEventLog(std::span<const std::string> args, reg::Store& store, std::ostream& out,
                std::ostream& err);

}  // namespace qvx::ctl
