// The controller protocol's clock and error log bound to the kernel: time and sleeps through the
// kernel's waits, entries through the I/O error log, and the driver's message table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/error_log.h"
#include "engine/protocol_clock.h"
#include "platform/nt/device_object.h"
#include "platform/nt/driver_loader.h"

namespace qvxtch {

// The driver's own error-log codes besides the protocol's (engine/error_log.h).
inline constexpr std::uint32_t kLogNotEnoughMemory = 0xE0070001;
inline constexpr std::uint32_t kLogTooManyPointerPorts = 0xE0070002;

// Site values carried in the entries: one per place that writes an entry.
enum class LogSite : std::uint32_t {
    service_key_copy = 0x10,
    pointer_port_name = 0x11,
    control_device = 0x12,
    port_open = 0x13,  // the port named by PortName could not be opened as a serial port
    protocol = 0x20,   // the protocol's entries add the low byte of their code
};

nt::MessageTable MessageTexts();

// Writes one entry for the device or driver object: the code, the site, no dump data and, when
// given and when it fits in the platform's 152 bytes, one insertion string (%2).
void WriteLogEntry(nt::PVOID io_object, std::uint32_t code, LogSite site,
                   std::u16string_view insertion = {});

// A relative due time or interval of ms milliseconds, in the kernel's 100 ns units.
nt::LARGE_INTEGER RelativeMs(std::int64_t ms);
// Sleeps the calling thread (passive level) for ms milliseconds.
void DelayMs(std::int64_t ms);

class KernelProtocolClock final : public engine::ProtocolClock {
  public:
    std::uint64_t now_ms() override;
    void sleep_ms(std::uint32_t ms) override;
};

class DeviceErrorLog final : public engine::ErrorLog {
  public:
    void bind(nt::DEVICE_OBJECT* device) { device_ = device; }
    void write_entry(engine::LogCode code, std::string_view insertion) override;

  private:
    nt::DEVICE_OBJECT* device_ = nullptr;
};

}  // namespace qvxtch
