// The error log: drivers allocate an entry for a device or driver object (at most 152 bytes,
// the platform's limit, so a driver drops an insertion string that does not fit), fill it and
// write it. Written entries keep the code, the unique value, the insertion strings, the device's
// name and the time, formatted with the writing driver's message table, and go on to the event
// log sink (the configuration store's event log).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/types.h"

namespace nt {

inline constexpr ULONG ERROR_LOG_MAXIMUM_SIZE = 152;

// The packet as drivers fill it; insertion strings (NUL-terminated UTF-16) follow at
// StringOffset from its start.
struct IO_ERROR_LOG_PACKET {
    UCHAR MajorFunctionCode;
    UCHAR RetryCount;
    USHORT DumpDataSize;
    USHORT NumberOfStrings;
    USHORT StringOffset;
    USHORT EventCategory;
    NTSTATUS ErrorCode;
    ULONG UniqueErrorValue;
    NTSTATUS FinalStatus;
    ULONG SequenceNumber;
    ULONG IoControlCode;
    LARGE_INTEGER DeviceOffset;
    ULONG DumpData[1];
};
static_assert(sizeof(IO_ERROR_LOG_PACKET) == 48);
static_assert(offsetof(IO_ERROR_LOG_PACKET, ErrorCode) == 12);
static_assert(offsetof(IO_ERROR_LOG_PACKET, DumpData) == 40);

// io_object: the DEVICE_OBJECT or DRIVER_OBJECT the entry is about. nullptr when entry_size is
// above ERROR_LOG_MAXIMUM_SIZE or below the packet's size.
PVOID IoAllocateErrorLogEntry(PVOID io_object, UCHAR entry_size);
void IoWriteErrorLogEntry(PVOID entry);
void IoFreeErrorLogEntry(PVOID entry);

struct ErrorLogEntry {
    std::uint32_t code = 0;
    std::uint32_t unique_value = 0;
    NTSTATUS final_status = 0;
    UCHAR major_function = 0;
    std::vector<std::u16string> strings;  // the insertion strings, %2 onwards
    std::u16string device_name;           // %1
    std::u16string source;                // the driver's service name
    LONGLONG system_time = 0;
    std::vector<std::uint8_t> dump_data;
    std::string message;  // the message table's text with its insertions filled in
};

// Where written entries go besides the kernel's own list: the configuration store's event log
// (StoreEventLogSink) in the host and in tests that read the log back.
class EventLogSink {
  public:
    virtual ~EventLogSink() = default;
    virtual void Append(const ErrorLogEntry& entry) = 0;
};

class ErrorLog {
  public:
    void Add(ErrorLogEntry entry);
    std::vector<ErrorLogEntry> Entries() const;
    void Clear();
    // Entries written from now on also go to the sink (nullptr: none).
    void set_sink(EventLogSink* sink);

  private:
    mutable std::mutex mutex_;
    std::vector<ErrorLogEntry> entries_;
    EventLogSink* sink_ = nullptr;
};

// "%1" the device, "%2".. the strings; a missing string leaves its marker as written.
std::string FormatEventMessage(const std::string& text, const std::u16string& device,
                               const std::vector<std::u16string>& strings);

}  // namespace nt
