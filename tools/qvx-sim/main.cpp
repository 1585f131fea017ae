// qvx-sim: a simulated serial touchscreen controller behind a pty, for the tty backend, the host
// and manual tests. Prints the pty's path and serves until SIGINT or SIGTERM; a script plays
// once a program has opened the pty and finished its start-up.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "sim/controller.h"
#include "sim/pty_binding.h"
#include "sim/script_player.h"
#include "tools/qvx-sim/sim_arguments.h"

namespace {

int Serve(const qvxsim::SimArguments& args, sigset_t& signals) {
    std::optional<sim::TouchScript> script;
    if (!args.script_path.empty()) {
        sim::ScriptParse parse = sim::LoadTouchScript(args.script_path);
        if (!parse.script) {
            std::fprintf(stderr, "qvx-sim: --script %s\n", parse.error.c_str());
            return 2;
        }
        script = std::move(parse.script);
    }
    qvx::RealClock clock;
    sim::Controller controller(clock, args.controller);
    std::string error;
    auto pty = sim::PtyBinding::Open(controller, clock, {args.follow_termios}, error);
    if (!pty) {
        std::fprintf(stderr, "qvx-sim: %s\n", error.c_str());
        return 1;
    }
    std::optional<sim::ScriptPlayer> player;
    if (script) {
        player.emplace(controller, std::move(*script), args.controller.noise.seed);
        player->start_when_host_ready();
    }
    std::printf("%s\n", pty->slave_path().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so that only sigwait takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const qvxsim::ParsedSimArguments parsed =
        qvxsim::ParseSimArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    switch (parsed.outcome) {
        case qvxsim::ParsedSimArguments::Outcome::kHelp:
            std::printf("%s%s", qvxsim::kSimUsage, qvxsim::kSimHelp);
            return 0;
        case qvxsim::ParsedSimArguments::Outcome::kBad:
            std::fprintf(stderr, "qvx-sim: %s\n%s", parsed.error.c_str(), qvxsim::kSimUsage);
            return 2;
        case qvxsim::ParsedSimArguments::Outcome::kRun:
            break;
    }
    return Serve(parsed.args, signals);
}
