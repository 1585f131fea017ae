// The store's event log: records that drivers and programs append (an error-log entry with its
// code, insertion strings, device and formatted text), read back oldest first by tools and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/database.h"
#include "platform/registry/store.h"

namespace qvx::reg {

// Text is UTF-8.
struct EventRecord {
    std::int64_t number = 0;       // record number from 1, given by the store when appended
    std::int64_t system_time = 0;  // 100 ns units since 1601-01-01, as the kernel keeps time
    std::string source;            // the writing driver's or program's name
    std::uint32_t code = 0;
    std::uint32_t unique_value = 0;
    std::int32_t final_status = 0;
    std::string device;                // insertion %1
    std::vector<std::string> strings;  // insertions %2 onwards
    std::string message;               // the source's text for the code, filled in; may be empty
    std::vector<std::uint8_t> data;    // the entry's dump data
    bool operator==(const EventRecord&) const = default;
};

// Appends `record` (its number is ignored) with its strings in one transaction and reports the
// number it was given.
DWORD AppendEvent(Store& store, const EventRecord& record, std::int64_t* number);

// The records numbered above `after` (0: from the first), oldest first, at most `limit`.
DWORD ReadEvents(Store& store, std::int64_t after, std::size_t limit,
                 std::vector<EventRecord>* records);

// Creates the event log's tables; part of creating (or bringing up to date) a store.
DWORD CreateEventLogTables(Database& db);

}  // namespace qvx::reg
