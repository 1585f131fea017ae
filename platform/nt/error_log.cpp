// Error-log entries: allocation within the size limit, writing, formatting and reading.
#include "platform/nt/error_log.h"

#include <cstring>

#include "platform/base/strings.h"
#include "platform/nt/device_object.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pool.h"

namespace nt {

namespace {

// Each entry's header and packet are allocated as one block under this tag.
constexpr ULONG kEntryTag = PoolTag("ErrL");

// Kept in front of each packet: what it is about and how long it is.
struct EntryHeader {
    // io_object is read back by DriverOf on write or free to find the kernel whose pool holds the
    // block. size is the entry_size the driver asked for, and it bounds every read of the packet.
    PVOID io_object;
    ULONG size;
    // Pads the header to the 16 bytes the static_assert fixes, so the packet starts 16 bytes into
    // the block.
    ULONG reserved;
};
static_assert(sizeof(EntryHeader) == 16);

// Drivers only ever hold the packet pointer, so the header is found just before it.
EntryHeader* HeaderOf(PVOID entry) {
    return reinterpret_cast<EntryHeader*>(static_cast<char*>(entry) - sizeof(EntryHeader));
}

// Reads the type field at the start of the object, and takes anything not marked IO_TYPE_DEVICE as
// a DRIVER_OBJECT.
DRIVER_OBJECT* DriverOf(PVOID io_object) {
    const CSHORT type = *static_cast<CSHORT*>(io_object);
    if (type == IO_TYPE_DEVICE) return static_cast<DEVICE_OBJECT*>(io_object)->DriverObject;
    return static_cast<DRIVER_OBJECT*>(io_object);
}

// Walks up to NumberOfStrings NUL-terminated UTF-16 strings from StringOffset and never reads past
// size. A string cut off by the end is kept as far as it goes and ends the walk, so fewer strings
// than declared can come back.
std::vector<std::u16string> ReadStrings(const IO_ERROR_LOG_PACKET* packet, ULONG size) {
    std::vector<std::u16string> strings;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet);
    std::size_t offset = packet->StringOffset;
    for (USHORT i = 0; i < packet->NumberOfStrings && offset + 2 <= size; ++i) {
        std::u16string text;
        for (; offset + 2 <= size; offset += 2) {
            char16_t c = 0;
            std::memcpy(&c, bytes + offset, 2);
            if (c == 0) break;
            text += c;
        }
        offset += 2;
        strings.push_back(std::move(text));
    }
    return strings;
}

ErrorLogEntry EntryFromPacket(const IO_ERROR_LOG_PACKET* packet, const EntryHeader& header) {
    ErrorLogEntry entry;
    entry.code = static_cast<std::uint32_t>(packet->ErrorCode);
    entry.unique_value = packet->UniqueErrorValue;
    entry.final_status = packet->FinalStatus;
    entry.major_function = packet->MajorFunctionCode;
    entry.strings = ReadStrings(packet, header.size);
    // Dump data is kept only if it lies wholly inside the allocation: with DumpDataSize 8 the end
    // is 40 + 8 = 48, which fits any entry of at least 48 bytes.
    const std::size_t dump_end = offsetof(IO_ERROR_LOG_PACKET, DumpData) + packet->DumpDataSize;
    if (dump_end <= header.size) {
        const auto* dump = reinterpret_cast<const std::uint8_t*>(packet->DumpData);
        entry.dump_data.assign(dump, dump + packet->DumpDataSize);
    }
    DRIVER_OBJECT* driver = DriverOf(header.io_object);
    DriverRecord& record = RecordOf(driver);
    entry.source = record.image.name;
    const CSHORT type = *static_cast<CSHORT*>(header.io_object);
    const std::u16string_view device_name =
        type == IO_TYPE_DEVICE ? DeviceName(static_cast<DEVICE_OBJECT*>(header.io_object))
                               : std::u16string_view();
    // A driver object, or a device with an empty name, gives the driver's image name as %1.
    entry.device_name = device_name.empty() ? record.image.name : std::u16string(device_name);
    const auto text = record.image.messages.find(entry.code);
    if (text != record.image.messages.end()) {
        entry.message = FormatEventMessage(text->second, entry.device_name, entry.strings);
    }
    return entry;
}

}  // namespace

// entry_size covers the whole packet, including its strings and dump data; the block adds the
// header in front, and the caller gets the address just past it.
PVOID IoAllocateErrorLogEntry(PVOID io_object, UCHAR entry_size) {
    if (entry_size > ERROR_LOG_MAXIMUM_SIZE || entry_size < sizeof(IO_ERROR_LOG_PACKET)) {
        return nullptr;
    }
    Kernel& kernel = *DriverOf(io_object)->kernel;
    auto* block =
        static_cast<char*>(kernel.pool().Allocate(kEntryTag, sizeof(EntryHeader) + entry_size));
    if (block == nullptr) return nullptr;
    auto* header = reinterpret_cast<EntryHeader*>(block);
    header->io_object = io_object;
    header->size = entry_size;
    return block + sizeof(EntryHeader);
}

void IoWriteErrorLogEntry(PVOID entry) {
    EntryHeader* header = HeaderOf(entry);
    Kernel& kernel = *DriverOf(header->io_object)->kernel;
    // The entry is built before the block is freed, because the packet lives inside that block.
    ErrorLogEntry written = EntryFromPacket(static_cast<IO_ERROR_LOG_PACKET*>(entry), *header);
    written.system_time = kernel.clock().system_time();
    kernel.pool().Free(header);
    kernel.error_log().Add(std::move(written));
}

void IoFreeErrorLogEntry(PVOID entry) {
    EntryHeader* header = HeaderOf(entry);
    DriverOf(header->io_object)->kernel->pool().Free(header);
}

std::string FormatEventMessage(const std::string& text, const std::u16string& device,
                               const std::vector<std::u16string>& strings) {
    std::string out;
    // Only %1 to %9 are markers, one digit each, so "%10" is %1 followed by 0. A % before anything
    // else is copied as it stands.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') {
            out += text[i];
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(text[i + 1] - '0');
        if (n == 1) {
            out += qvx::Utf16ToUtf8(device);
        } else if (n - 2 < strings.size()) {
            out += qvx::Utf16ToUtf8(strings[n - 2]);
        } else {
            out += text.substr(i, 2);
        }
        ++i;
    }
    return out;
}

void ErrorLog::Add(ErrorLogEntry entry) {
    EventLogSink* sink = nullptr;
    {
        std::lock_guard held(mutex_);
        // The list gets a copy because entry is still handed to the sink after the lock is
        // released.
        entries_.push_back(entry);
        sink = sink_;
    }
    // The sink is called outside the lock, so an Append that reads the log back through Entries
    // does not block on mutex_.
    if (sink != nullptr) sink->Append(entry);
}

std::vector<ErrorLogEntry> ErrorLog::Entries() const {
    std::lock_guard held(mutex_);
    return entries_;
}

void ErrorLog::Clear() {
    std::lock_guard held(mutex_);
    entries_.clear();
}

void ErrorLog::set_sink(EventLogSink* sink) {
    std::lock_guard held(mutex_);
    sink_ = sink;
}

}  // namespace nt
