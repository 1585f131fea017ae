// Puts a simulated serial device on the platform's simulated line: the line's formats become the
// device's line settings, and what the device sends is garbled towards the host's current
// format before the line carries it, as the host's receiver would sample it.
#pragma once

#include <mutex>
#include <string>

#include "platform/backends/line_device.h"
#include "sim/serial_device.h"

namespace sim {

LineSettings ToLineSettings(const qvx::backends::LineFormat& format);

class LineDeviceAdapter final : public qvx::backends::LineDevice, private ByteSink {
  public:
    // The device must outlive the adapter.
    LineDeviceAdapter(SerialDevice& device, std::string name);
    ~LineDeviceAdapter() override;
    LineDeviceAdapter(const LineDeviceAdapter&) = delete;
    LineDeviceAdapter& operator=(const LineDeviceAdapter&) = delete;

    std::string name() const override { return name_; }
    void receive(std::span<const std::uint8_t> bytes,
                 const qvx::backends::LineFormat& sent_at) override;
    void attach(qvx::backends::LineDeviceSink* sink) override;

  private:
    void transmit(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) override;

    SerialDevice& device_;
    std::string name_;
    std::mutex mutex_;
    qvx::backends::LineDeviceSink* sink_ = nullptr;  // guarded by mutex_
};

}  // namespace sim
