// The waiters of one piece of state, so that a change to it wakes only the threads that read it.
//
// A wait on a channel (clock.wait_until(channel, ...)) is woken by notify(channel) and by its
// deadline, not by the clock's plain notify(): every change of what its ready() reads must
// therefore be followed by notify(channel) (update(channel, change) does both). A channel is
// kept by the object whose state it stands for and outlives every wait on it.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvx {

class WaitChannel {
  public:
    WaitChannel() = default;
    WaitChannel(const WaitChannel&) = delete;
    WaitChannel& operator=(const WaitChannel&) = delete;

  private:
    friend class RealClock;
    // The real clock's wake-up for this channel's waiters (the virtual clock needs none): a
    // count of notifications that a waiter sleeps on, and how many sleep, so that a notify
    // nobody waits for costs no system call.
    std::atomic<std::uint32_t> notifications_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace qvx
