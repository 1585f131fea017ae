// Reading and printing the store's event log.
#include "tools/qvxctl/eventlog_command.h"

#include <charconv>
#include <ctime>
#include <deque>

#include "platform/base/strings.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

// System time of 1970-01-01, in 100 ns units since 1601-01-01.
constexpr std::int64_t kUnixEpochSystemTime = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10000000;
constexpr std::size_t kPageSize = 512;
constexpr const char* kUsage = "usage: qvxctl eventlog [--source NAME] [--last N]";

bool ParseCount(const std::string& text, std::size_t* count) {
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *count);
    return result == std::errc() && end == text.data() + text.size() && *count > 0;
}

bool Selected(const EventLogQuery& query, const reg::EventRecord& record) {
    return !query.source || EqualsNoCase(record.source, *query.source);
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

bool ParseEventLogArgs(std::span<const std::string> args, EventLogQuery* query,
                       std::string* error) {
    *query = EventLogQuery{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name != "--source" && name != "--last") {
            *error = "unknown argument \"" + name + "\"";
            return false;
        }
        if (i + 1 >= args.size()) {
            *error = name + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (name == "--source") {
            query->source = value;
            continue;
        }
        std::size_t count = 0;
        if (!ParseCount(value, &count)) {
            *error = "--last takes a number of records from 1, not \"" + value + "\"";
            return false;
        }
        query->last = count;
    }
    return true;
}

std::string FormatSystemTime(std::int64_t system_time) {
    const std::int64_t since_epoch = system_time - kUnixEpochSystemTime;
    std::int64_t seconds = since_epoch / kUnitsPerSecond;
    std::int64_t units = since_epoch % kUnitsPerSecond;
    if (units < 0) {
        units += kUnitsPerSecond;
        --seconds;
    }
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    gmtime_r(&when, &fields);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    std::snprintf(text + length, sizeof text - length, ".%03d",
                  static_cast<int>(units / (kUnitsPerSecond / 1000)));
    return text;
}

std::string FormatEventRecord(const reg::EventRecord& record) {
    std::string text = record.message;
    if (text.empty()) {
        text = "(no text) device " + (record.device.empty() ? "-" : record.device);
        for (const std::string& insertion : record.strings)
            text += ", \"" + insertion + "\"";
    }
    return FormatSystemTime(record.system_time) + "  " + record.source + "  " + Hex32(record.code) +
           "  " + text;
}

DWORD SelectEvents(reg::Store& store, const EventLogQuery& query,
                   std::vector<reg::EventRecord>* records) {
    std::deque<reg::EventRecord> kept;
    std::int64_t after = 0;
    while (true) {
        std::vector<reg::EventRecord> page;
        if (const DWORD error = reg::ReadEvents(store, after, kPageSize, &page)) return error;
        for (reg::EventRecord& record : page) {
            if (!Selected(query, record)) continue;
            kept.push_back(std::move(record));
            if (query.last && kept.size() > *query.last) kept.pop_front();
        }
        if (page.size() < kPageSize) break;
        after = page.back().number;
    }
    records->assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return ERROR_SUCCESS;
}

int RunEventLog(std::span<const std::string> args, reg::Store& store, std::ostream& out,
                std::ostream& err) {
    EventLogQuery query;
    std::string error;
    if (!ParseEventLogArgs(args, &query, &error)) {
        err << "qvxctl: " << error << "\n" << kUsage << "\n";
        return kExitUsage;
    }
    std::vector<reg::EventRecord> records;
    if (const DWORD failed = SelectEvents(store, query, &records)) {
        err << "qvxctl: the event log cannot be read (" << Win32ErrorName(failed) << ")";
        const std::string detail = store.LastErrorMessage();
        if (!detail.empty()) err << ": " << detail;
        err << "\n";
        return kExitFailed;
    }
    for (const reg::EventRecord& record : records)
        out << FormatEventRecord(record) << "\n";
    return kExitOk;
}

}  // namespace qvx::ctl
