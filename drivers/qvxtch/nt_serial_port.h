// The port context: the controller protocol's port operations bound to requests to the system
// serial driver, on a port opened by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/serial_port.h"
#include "platform/nt/device_object.h"
#include "platform/nt/dpc.h"
#include "platform/nt/event.h"
#include "platform/nt/irql.h"

namespace qvxtch {

class NtSerialPort final : public engine::SerialPort {
  public:
    NtSerialPort();
    ~NtSerialPort();
    NtSerialPort(const NtSerialPort&) = delete;
    NtSerialPort& operator=(const NtSerialPort&) = delete;

    bool is_open() const { return device_ != nullptr; }

    // "COM1" opens "\DosDevices\COM1"; a name that begins with a backslash is used as it is.
    engine::PortStatus open(std::string_view port_name) override;
    void close() override;
    engine::PortStatus set_timeouts(const engine::SerialTimeouts& timeouts) override;
    engine::PortStatus set_baud_rate(std::uint32_t baud_rate) override;
    engine::PortStatus set_line_control(const engine::LineControl& line) override;
    std::optional<std::uint32_t> queued_count() override;
    engine::PortStatus read(std::span<std::uint8_t> buffer, engine::PortClient& client) override;
    engine::PortStatus write(std::span<const std::uint8_t> bytes) override;
    engine::PortStatus purge_receive() override;
    void cancel_read() override;
    void queue_deferred_read(engine::PortClient& client) override;

    // Reads into the buffer and waits (passive level) until the read ends: its status and
    // count. The port's time-outs decide when a read short of its count ends.
    engine::PortStatus read_and_wait(std::span<std::uint8_t> buffer, std::size_t* count);
    bool read_outstanding() const { return read_outstanding_.load(); }
    // A lock held while a read's client takes its bytes, so that the client's other users
    // (the engine's tick) never run beside it.
    void set_completion_lock(nt::KSPIN_LOCK* lock) { completion_lock_ = lock; }

  private:
    NTSTATUS control(nt::ULONG code, const void* input, nt::ULONG input_length, void* output,
                     nt::ULONG output_length);
    static NTSTATUS ReadDone(nt::DEVICE_OBJECT* device, nt::IRP* irp, nt::PVOID context);
    static void DeferredRead(nt::KDPC* dpc, nt::PVOID context, nt::PVOID, nt::PVOID);

    // Counts a read completion or deferred read running, for close to wait out.
    class CallbackScope {
      public:
        explicit CallbackScope(NtSerialPort& port) : port_(port) {
            port_.callbacks_running_.fetch_add(1);
        }
        ~CallbackScope() { port_.callbacks_running_.fetch_sub(1); }
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

      private:
        NtSerialPort& port_;
    };

    nt::FILE_OBJECT* file_ = nullptr;
    nt::DEVICE_OBJECT* device_ = nullptr;
    nt::IRP* read_irp_ = nullptr;  // the reusable read request; none after a failed cancel
    std::atomic<bool> read_outstanding_{false};
    engine::PortClient* read_client_ = nullptr;
    engine::PortClient* deferred_client_ = nullptr;
    nt::KDPC read_dpc_{};
    nt::KSPIN_LOCK* completion_lock_ = nullptr;
    std::atomic<bool> closing_{false};       // close is under way; atomic
    std::atomic<int> callbacks_running_{0};  // ReadDone and DeferredRead in progress; atomic
};

}  // namespace qvxtch
