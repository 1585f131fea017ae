// The protocol's clock and error log on the kernel's calls.
#include "drivers/qvxtch/kernel_bindings.h"

#include <cstring>

#include "platform/base/strings.h"
#include "platform/nt/error_log.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

// Each entry pairs an error-log code with its text; %2 is filled from the one insertion string
// that WriteLogEntry adds.
MessageTable MessageTexts() {
    return {
        {0xE0070001, "Not enough memory is available for device %1"},
        {0xE0070002, "Too many PointerPort devices are defined.  Could not create device:%2."},
        {0xE0070003, "Could not create DeviceMap entry for device %1"},
        {0xE0070004, "Could not create symbolic link for device %1"},
        {0xE0070005, "Touchscreen was not found on communications port %2 for device %1"},
        {0xE0070006, "Touchscreen was found, but failed to initialize properly for device %1"},
        {0xE0070007, "An internal error occurred in communications port for device %1"},
        {0xE0070008, "Could not set timeouts on communications port %2, for touchscreen device %1"},
        {0xE0070009, "Could not set baudrate on communications port %2, for touchscreen device %1"},
        {0xE007000A,
         "Could not set line control on communications port %2, for touchscreen device %1"},
        {0xE007000B,
         "Unknown operation was requested for communications port %2, for touchscreen device "
         "%1"},
    };
}

void WriteLogEntry(PVOID io_object, std::uint32_t code, LogSite site,
                   std::u16string_view insertion) {
    const std::size_t packet_size = sizeof(IO_ERROR_LOG_PACKET);
    // The string is stored as UTF-16 with a terminator, so a four-character name takes (4 + 1) × 2
    // = 10 bytes.
    const std::size_t string_size = insertion.empty() ? 0 : (insertion.size() + 1) * 2;
    // An insertion string that would take the entry past the platform's limit is left out.
    const bool with_string =
        string_size != 0 && packet_size + string_size <= ERROR_LOG_MAXIMUM_SIZE;
    const std::size_t size = packet_size + (with_string ? string_size : 0);
    auto* packet = static_cast<IO_ERROR_LOG_PACKET*>(
        IoAllocateErrorLogEntry(io_object, static_cast<UCHAR>(size)));
    // When no entry can be allocated, the entry is dropped without any report.
    if (packet == nullptr) return;
    packet->ErrorCode = static_cast<NTSTATUS>(code);
    // Protocol entries add the low byte of their code to the site, so site 0x20 with a code ending
    // in 0x05 gives 0x25; other sites carry their value alone.
    packet->UniqueErrorValue =
        static_cast<ULONG>(site) + (site == LogSite::protocol ? code & 0xFF : 0);
    packet->DumpDataSize = 0;
    if (with_string) {
        packet->NumberOfStrings = 1;
        // The string starts right after the packet, at the offset that the allocation size already
        // accounted for.
        packet->StringOffset = static_cast<USHORT>(packet_size);
        auto* text = reinterpret_cast<std::uint8_t*>(packet) + packet_size;
        std::memcpy(text, insertion.data(), insertion.size() * 2);
        std::memset(text + insertion.size() * 2, 0, 2);
    }
    IoWriteErrorLogEntry(packet);
}

// KeQuerySystemTime counts in 100 ns units, so dividing by 10000 gives milliseconds.
std::uint64_t KernelProtocolClock::now_ms() {
    LARGE_INTEGER now{};
    KeQuerySystemTime(&now);
    return static_cast<std::uint64_t>(now.QuadPart / 10000);
}

LARGE_INTEGER RelativeMs(std::int64_t ms) {
    LARGE_INTEGER due{};
    // A negative value means a relative interval to the kernel: 10 ms becomes −100000 units of 100
    // ns.
    due.QuadPart = -ms * 10000;
    return due;
}

void DelayMs(std::int64_t ms) {
    const LARGE_INTEGER interval = RelativeMs(ms);
    // The wait is not alertable, so only the interval ends it.
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

void KernelProtocolClock::sleep_ms(std::uint32_t ms) {
    DelayMs(ms);
}

// The protocol's ANSI insertion is converted through UTF-8 into the UTF-16 that the log entry
// stores.
void DeviceErrorLog::write_entry(engine::LogCode code, std::string_view insertion) {
    WriteLogEntry(device_, static_cast<std::uint32_t>(code), LogSite::protocol,
                  qvx::Utf8ToUtf16(qvx::AnsiToUtf8(insertion)));
}

}  // namespace qvxtch
