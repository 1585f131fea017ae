// The floor that the driver stack's CPU per report is measured against: one plain thread that
// polls the slaves of some ptys, reads what arrives and feeds the bytes straight into a
// `TouchEngine` per pty, as a small user-space touchscreen reader would. No kernel, no requests,
// no deferred calls: what is left is the wake-up, the read and the decoding.
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/touch_engine.h"

namespace qvx::bench {

class BareReaderFloor {
  public:
    // Opens each path (a pty's slave, raw) and starts the reading thread; nothing and a message
    // in `error` when a path cannot be opened.
    static std::unique_ptr<BareReaderFloor> Open(const std::vector<std::string>& paths,
                                                 std::string& error);
    ~BareReaderFloor();
    BareReaderFloor(const BareReaderFloor&) = delete;
    BareReaderFloor& operator=(const BareReaderFloor&) = delete;

    // The pointer events the engines have handed out so far.
    std::size_t records() const { return records_.load(); }
    // The reading thread's CPU clock.
    clockid_t cpu_clock() const { return cpu_clock_; }

  private:
    struct Port {
        int fd = -1;
        std::unique_ptr<engine::TouchEngine> engine;
    };

    BareReaderFloor(std::vector<Port> ports, int wake);
    void read_loop();
    static void OnPointer(void* user, engine::PointerType, std::uint32_t, std::uint16_t,
                          std::uint16_t);

    std::vector<Port> ports_;  // the reading thread's only, once it runs
    int wake_ = -1;
    std::atomic<std::size_t> records_{0};
    clockid_t cpu_clock_{};
    std::thread reader_;
};

}  // namespace qvx::bench
