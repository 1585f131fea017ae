// Assembling a simulated controller behind a COM port.
#include "host/simulated_port.h"

#include "host/default_touch_script.h"

namespace qvx::host {

bool LoadPortScript(const ComPortChoice& choice, std::optional<sim::TouchScript>* script,
                    std::string* error) {
    sim::ScriptParse parse;
    switch (choice.script) {
        case ScriptSource::kNone:
            script->reset();
            return true;
        case ScriptSource::kBuiltInDemo:
            parse = sim::ParseTouchScript(DefaultTouchScriptText());
            if (!parse.script) parse.error = "the built-in demo script: " + parse.error;
            break;
        case ScriptSource::kFile:
            parse = sim::LoadTouchScript(choice.script_path);
            break;
    }
    if (!parse.script) {
        *error = "COM" + std::to_string(choice.com_number) + ": " + parse.error;
        return false;
    }
    *script = std::move(parse.script);
    return true;
}

std::unique_ptr<SimulatedPort> SimulatedPort::Create(Clock& clock, const ComPortChoice& choice,
                                                     std::string* error) {
    std::optional<sim::TouchScript> script;
    if (!LoadPortScript(choice, &script, error)) return nullptr;
    return std::unique_ptr<SimulatedPort>(new SimulatedPort(clock, choice, std::move(script)));
}

namespace {

sim::ControllerOptions OptionsFor(const ComPortChoice& choice) {
    sim::ControllerOptions options;
    options.model = choice.model;
    options.line = choice.line;
    return options;
}

}  // namespace

SimulatedPort::SimulatedPort(Clock& clock, const ComPortChoice& choice,
                             std::optional<sim::TouchScript> script)
    : com_number_(choice.com_number),
      controller_(clock, OptionsFor(choice)),
      adapter_(controller_, std::string(choice.model->name)) {
    if (script) player_.emplace(controller_, std::move(*script));
}

// The driver opens the port at its first start attempt and probes and initialises the
// controller right away; touches played before that are lost, and touch reports played into it
// bury the probe's reply. So the script waits until the driver's start-up has fallen quiet.
void SimulatedPort::StartScript() {
    if (player_) player_->start_when_host_ready();
}

void SimulatedPort::StopScript() {
    if (player_) player_->stop();
}

}  // namespace qvx::host
