// Test support: a private Xvfb server for the test run, on a display number it picks itself.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace qvx::backends::testing {

class XvfbServer {
  public:
    // Whether an Xvfb executable is on the PATH.
    static bool Installed();
    // Starts Xvfb with one 1024x768 screen and waits (up to a guard against hangs) until it
    // accepts clients; nothing, with the reason, when it does not come up.
    static std::unique_ptr<XvfbServer> Start(std::string& why_not);
    ~XvfbServer();  // stops the server

    const std::string& display() const { return display_; }  // such as ":3"

  private:
    XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_;
    std::string display_;
};

}  // namespace qvx::backends::testing
