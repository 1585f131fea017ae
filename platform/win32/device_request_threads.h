// The threads that run a device handle's overlapped requests. Each runs one request at a time
// and keeps its thread id, so that on the host link every request under way has a thread of its
// own there too (the host runs one client thread's requests in order). A request is handed to a
// thread that waits for work, or to a new one when all are busy; threads wait for the next
// request until the handle closes. They are threads of the process's clock, so that tests on
// the virtual clock stay deterministic.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"

namespace win {

class DeviceRequestThreads {
  public:
    explicit DeviceRequestThreads(qvx::Clock& clock) : clock_(clock) {}
    ~DeviceRequestThreads() { Stop(); }
    DeviceRequestThreads(const DeviceRequestThreads&) = delete;
    DeviceRequestThreads& operator=(const DeviceRequestThreads&) = delete;

    // Runs `request` on a thread of the set. Not after Stop.
    void Run(std::function<void()> request);
    // Lets the threads finish the requests given and end; returns when they have.
    void Stop();

  private:
    void Serve();

    qvx::Clock& clock_;
    std::deque<std::function<void()>> requests_;  // guarded by the clock's lock
    std::size_t idle_ = 0;                        // threads waiting for work; the clock's lock
    bool stopping_ = false;                       // guarded by the clock's lock
    std::mutex threads_mutex_;
    std::vector<qvx::ClockThread> threads_;  // guarded by threads_mutex_
};

}  // namespace win
