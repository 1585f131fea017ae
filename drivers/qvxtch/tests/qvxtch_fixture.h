// A simulated PC on the virtual clock for the touchscreen driver's tests: the configuration
// store as the kernel's registry, simulated controllers on serial ports, the beep device and
// the mouse class with recorders, and QvxTch over one root device.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/line_device.h"
#include "platform/backends/recording_beep_sink.h"
#include "platform/backends/recording_pointer_sink.h"
#include "platform/base/clock.h"
#include "platform/nt/drivers/tests/driver_fixture.h"
#include "platform/nt/error_log.h"
#include "platform/nt/pnp.h"
#include "platform/nt/store_registry_backend.h"
#include "platform/registry/store.h"
#include "sim/controller.h"
#include "sim/line_device_adapter.h"
#include "testing/registry_layout.h"

namespace qvxtch {
struct Touchscreen;
}

namespace qvxtch::testing {

using namespace std::chrono_literals;

// Bytes that reached the controller's side of the line back to back: when the first of them
// started on the line (its arrival less one character time), the bytes, and the rate and
// character format the port sent them at.
struct SentRun {
    qvx::Nanos started_at{0};
    std::string bytes;
    qvx::backends::LineFormat format;
};

// Sits between a serial port and its simulated controller and keeps what the host sent.
class LineSpy final : public qvx::backends::LineDevice {
  public:
    explicit LineSpy(qvx::backends::LineDevice& device) : device_(device) {}
    // Also keeps when each byte arrived and at which format (runs()).
    LineSpy(qvx::backends::LineDevice& device, qvx::Clock& clock)
        : device_(device), clock_(&clock) {}
    std::string name() const override { return device_.name(); }
    void receive(std::span<const std::uint8_t> bytes,
                 const qvx::backends::LineFormat& sent_at) override;
    void attach(qvx::backends::LineDeviceSink* sink) override { device_.attach(sink); }
    std::string sent() const;
    void clear_sent();
    // What was sent, in runs of bytes at one format, each starting after a pause of more than
    // two character times (or at a change of format). Empty without a clock.
    std::vector<SentRun> runs() const;

  private:
    qvx::backends::LineDevice& device_;
    qvx::Clock* clock_ = nullptr;
    mutable std::mutex mutex_;
    std::string sent_;
    std::vector<SentRun> runs_;
    qvx::Nanos last_byte_at_{0};
};

class QvxTchTest : public qvx::drivers::testing::DriverTest {
  protected:
    QvxTchTest();
    void TearDown() override;

    // The layout of one touchscreen on COM1 at 9600 baud.
    static testing_support::RegistryLayout OneTouchscreen();
    // A simulated controller behind COMn (before the serial driver loads).
    sim::Controller& AddController(int com_number, sim::ModelId model = sim::ModelId::kKR3,
                                   std::uint32_t baud = 9600);
    // The same with the character format the controller answers at ("N81", "N72", ...).
    sim::Controller& AddControllerAt(int com_number, const std::string& line_format,
                                     std::uint32_t baud = 9600,
                                     sim::ModelId model = sim::ModelId::kKR3);
    void WriteRegistry(const testing_support::RegistryLayout& layout);
    void LoadSerialDriver();
    // Writes the layout, loads the drivers (the serial driver unless told not to), and starts
    // the root device; the touchscreens start from their timers.
    void Boot(const testing_support::RegistryLayout& layout, bool with_serial = true,
              bool expect_started = true);
    // Boot with a stack of another shape: drivers below QvxTch on the physical device, and
    // with or without the mouse class above it.
    struct StackOptions {
        std::vector<nt::DRIVER_OBJECT*> lower_filters;  // loaded by the test, bottom first
        bool mouse_class = true;
        bool with_serial = true;
        bool expect_started = true;
    };
    void BootStack(const testing_support::RegistryLayout& layout, const StackOptions& options);
    // Lets the start timer fire and the controllers come up.
    void RunUntilStarted() { clock_.run_for(6s); }
    void RemoveDevice();
    // A tap in the middle of the sensor: touch-down, then lift-off 100 ms later.
    void Tap(sim::Controller& controller);

    nt::DEVICE_OBJECT* PointerPort(int index);
    // The touchscreen behind "\Device\PointerPort<index>", for tests that drive it directly.
    Touchscreen* TouchscreenAt(int index);
    // An internal device control to the pointer-port device, as the mouse class sends them;
    // the input is also the request's type-3 input. Its final status.
    NTSTATUS InternalControl(nt::DEVICE_OBJECT* device, std::uint32_t code,
                             std::span<const std::uint8_t> input, std::size_t output_size = 0);
    std::vector<nt::ErrorLogEntry> EntriesWithCode(std::uint32_t code) const;
    std::vector<qvx::backends::PointerRecord> Records() const { return pointer_.records(); }

    // The control device "\\.\QvxTch<n>" opened by the test's process.
    HANDLE OpenControl(int number = 0);
    nt::IoResult Control(HANDLE handle, std::uint32_t code,
                         std::span<const std::uint8_t> input = {}, std::size_t output_size = 0,
                         std::vector<std::uint8_t>* output = nullptr);
    // Runs one control request on a thread of its own; its result, output and the virtual time
    // it came back at arrive when it completes (AsideDone). Joined at tear-down.
    void RunAside(HANDLE handle, std::uint32_t code, std::size_t output_size,
                  std::vector<std::uint8_t> input = {});
    bool AsideDone();

    std::unique_ptr<qvx::reg::Store> store_;
    std::unique_ptr<nt::StoreRegistryBackend> backend_;
    qvx::backends::RecordingPointerSink pointer_{&clock_};
    qvx::backends::RecordingBeepSink beeps_{clock_};
    struct SimulatedPort {
        int com_number;
        std::unique_ptr<sim::Controller> controller;
        std::unique_ptr<sim::LineDeviceAdapter> adapter;
        std::unique_ptr<LineSpy> spy;
    };
    LineSpy& SpyOn(int com_number);
    std::list<SimulatedPort> ports_;
    nt::DevNode* node_ = nullptr;
    nt::DRIVER_OBJECT* qvxtch_ = nullptr;
    qvx::ClockThread aside_;
    std::optional<nt::IoResult> aside_result_;  // guarded by the clock's lock
    std::vector<std::uint8_t> aside_output_;    // guarded by the clock's lock
    qvx::Nanos aside_done_at_{0};               // guarded by the clock's lock
};

std::span<const std::uint8_t> Bytes(const std::string& text);
// A parameterised test's name from its case's description: letters and digits kept, runs of
// anything else one '_'.
std::string CaseName(std::string_view description);
// For INSTANTIATE_TEST_SUITE_P over cases with a `name` field.
struct CaseNamed {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return CaseName(info.param.name);
    }
};
std::string TextOf(const std::vector<std::uint8_t>& bytes, std::size_t count);

}  // namespace qvxtch::testing
