// The adapter between a simulated serial device and the platform's simulated line.
#include "sim/line_device_adapter.h"

#include <vector>

#include "sim/garbling.h"

namespace sim {

// Mark and space parity have no counterpart in the simulator; a port set to them meets the
// device as one without parity, the nearest the garbling rule can express.
LineSettings ToLineSettings(const qvx::backends::LineFormat& format) {
    using qvx::backends::StopBits;
    LineSettings settings;
    settings.baud = format.baud_rate;
    settings.data_bits = format.line_control.data_bits;
    switch (format.line_control.parity) {
        case qvx::backends::Parity::Odd:
            settings.parity = Parity::kOdd;
            break;
        case qvx::backends::Parity::Even:
            settings.parity = Parity::kEven;
            break;
        case qvx::backends::Parity::None:
        case qvx::backends::Parity::Mark:
        case qvx::backends::Parity::Space:
            settings.parity = Parity::kNone;
            break;
    }
    // Any stop-bit setting other than StopBits::One counts as two.
    settings.stop_bits = format.line_control.stop_bits == StopBits::One ? 1 : 2;
    return settings;
}

LineDeviceAdapter::LineDeviceAdapter(SerialDevice& device, std::string name)
    : device_(device), name_(std::move(name)) {}

LineDeviceAdapter::~LineDeviceAdapter() {
    // Detaching first clears the sink and takes the adapter away from the device, so the device
    // has nowhere to send once the adapter is gone.
    attach(nullptr);
}

void LineDeviceAdapter::receive(std::span<const std::uint8_t> bytes,
                                const qvx::backends::LineFormat& sent_at) {
    device_.receive(bytes, ToLineSettings(sent_at));
}

void LineDeviceAdapter::attach(qvx::backends::LineDeviceSink* sink) {
    {
        std::lock_guard held(mutex_);
        sink_ = sink;
    }
    // The device is given this adapter as its byte sink only while the line has a sink, and the
    // device's attach runs after the lock is released.
    device_.attach(sink == nullptr ? nullptr : this);
}

void LineDeviceAdapter::transmit(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) {
    std::lock_guard held(mutex_);
    if (sink_ == nullptr) return;
    // The host format is read again on every transmission, so a format change on the host applies
    // from the next bytes the device sends.
    const qvx::backends::LineFormat host = sink_->host_format();
    const std::vector<std::uint8_t> received =
        ReceivedValues(GarbleBytes(bytes, sent_at, ToLineSettings(host)));
    // This rebuilds the platform format from the device's settings for the sink's record. Mark and
    // space parity cannot appear here, because the device's settings only hold none, odd or even.
    qvx::backends::LineFormat sent_format;
    sent_format.baud_rate = sent_at.baud;
    sent_format.line_control.data_bits = sent_at.data_bits;
    sent_format.line_control.parity = sent_at.parity == Parity::kOdd ? qvx::backends::Parity::Odd
                                      : sent_at.parity == Parity::kEven
                                          ? qvx::backends::Parity::Even
                                          : qvx::backends::Parity::None;
    sent_format.line_control.stop_bits =
        sent_at.stop_bits == 2 ? qvx::backends::StopBits::Two : qvx::backends::StopBits::One;
    // The sink gets the garbled values together with the count of bytes that were actually sent,
    // which can differ from the number of values when the baud rates differ.
    sink_->transmit(received, bytes.size(), sent_format);
}

}  // namespace sim
