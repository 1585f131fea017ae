// qvxhost: one simulated PC with the touchscreen drivers, until SIGINT or SIGTERM.
#include <csignal>
#include <string>
#include <vector>

#include "host/host_main.h"

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so that only sigwait takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return qvx::host::HostMain(args, signals);
}
