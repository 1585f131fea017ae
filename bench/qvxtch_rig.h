// One simulated PC on the real clock for the driver benchmarks: the kernel, the serial driver
// with COM1 (COM1 to COMn for n touchscreens) on ptys, the beep device and the mouse class with
// recorders, and QvxTch over one root device, its settings in the kernel's registry; a
// controller of the benchmark's own answers on each pty's other side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pty_controller.h"
#include "bench/timestamping_pointer_sink.h"
#include "platform/backends/recording_beep_sink.h"
#include "platform/base/clock.h"
#include "platform/nt/kernel.h"
#include "platform/nt/pnp.h"

namespace qvx::bench {

class QvxTchRig {
  public:
    // Builds the PC with `touchscreens` touchscreens (instance n on COMn+1, each on a pty of its
    // own), their Baudrate set to baud_rate, and starts the device; returns once every
    // touchscreen's start-up handshake has ended (after the 2-second start timer). Nothing, and
    // what failed in `error`, when it does not come up. The calling thread becomes the kernel's
    // system thread and must be the one that ends the rig.
    static std::unique_ptr<QvxTchRig> Boot(std::uint32_t baud_rate, std::string& error,
                                           std::size_t touchscreens = 1);
    ~QvxTchRig();
    QvxTchRig(const QvxTchRig&) = delete;
    QvxTchRig& operator=(const QvxTchRig&) = delete;

    // The controller of touchscreen `index` (instance 000n on COMn+1).
    PtyController& controller(std::size_t index = 0) { return *controllers_[index]; }
    std::size_t touchscreens() const { return controllers_.size(); }
    TimestampingPointerSink& pointer() { return pointer_; }
    std::size_t beeps() const { return beeps_.beeps().size(); }

    // Removes the device, unloads the drivers in reverse order and shuts the kernel down; prints
    // what went wrong (a refused removal, a breach of the kernel's rules, pool memory not given
    // back) to standard error, one line each, and returns how many there were.
    std::size_t ShutDown();

  private:
    explicit QvxTchRig(std::vector<std::unique_ptr<PtyController>> controllers);
    std::string start(std::uint32_t baud_rate);
    std::string load_drivers();
    void unload_drivers();

    RealClock clock_;
    backends::RecordingBeepSink beeps_{clock_};
    TimestampingPointerSink pointer_;
    std::vector<std::unique_ptr<PtyController>> controllers_;
    std::unique_ptr<nt::Kernel> kernel_;
    nt::DRIVER_OBJECT* serial_ = nullptr;
    nt::DRIVER_OBJECT* beep_ = nullptr;
    nt::DRIVER_OBJECT* mouclass_ = nullptr;
    nt::DRIVER_OBJECT* qvxtch_ = nullptr;
    nt::DevNode* node_ = nullptr;
    bool shut_down_ = false;
};

}  // namespace qvx::bench
