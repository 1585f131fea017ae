// A simulated COM port's far end: a controller simulator of the configured model and line
// settings behind the platform's simulated line, and the player of its touch script.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/com_port_choice.h"
#include "platform/base/clock.h"
#include "sim/controller.h"
#include "sim/line_device_adapter.h"
#include "sim/script_player.h"
#include "sim/touch_script.h"

namespace qvx::host {

// The touch script a simulated port plays: nothing for ScriptSource::kNone; false, with a
// message naming the file, when a script file cannot be read or parsed.
bool LoadPortScript(const ComPortChoice& choice, std::optional<sim::TouchScript>* script,
                    std::string* error);

class SimulatedPort {
  public:
    // choice: a simulated port; nullptr, with a message, when its script does not load.
    static std::unique_ptr<SimulatedPort> Create(Clock& clock, const ComPortChoice& choice,
                                                 std::string* error);
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    // The device for SerialPortConfig::Simulated.
    backends::LineDevice& device() { return adapter_; }
    int com_number() const { return com_number_; }
    // Starts the script, to play once the driver has opened the port and finished its
    // start-up, and stops it (a port without one has nothing to start).
    void StartScript();
    void StopScript();

  private:
    SimulatedPort(Clock& clock, const ComPortChoice& choice,
                  std::optional<sim::TouchScript> script);

    int com_number_;
    sim::Controller controller_;
    sim::LineDeviceAdapter adapter_;
    std::optional<sim::ScriptPlayer> player_;
};

}  // namespace qvx::host
