// A device handle's request threads.
#include "platform/win32/device_request_threads.h"

#include <string>
#include <utility>

namespace win {

void DeviceRequestThreads::Run(std::function<void()> request) {
    bool another_thread = false;
    {
        auto held = clock_.lock();
        requests_.push_back(std::move(request));
        another_thread = requests_.size() > idle_;
    }
    clock_.notify();
    if (!another_thread) return;
    std::lock_guard held(threads_mutex_);
    threads_.push_back(clock_.start_thread("device request " + std::to_string(threads_.size() + 1),
                                           [this] { Serve(); }));
}

void DeviceRequestThreads::Stop() {
    clock_.update([&] { stopping_ = true; });
    std::vector<qvx::ClockThread> ending;
    {
        std::lock_guard held(threads_mutex_);
        ending.swap(threads_);
    }
    ending.clear();  // joins each
}

void DeviceRequestThreads::Serve() {
    while (true) {
        {
            auto held = clock_.lock();
            ++idle_;
        }
        clock_.wait_until(
            qvx::kForever, [&] { return !requests_.empty() || stopping_; }, "device request");
        std::function<void()> request;
        {
            auto held = clock_.lock();
            --idle_;
            if (requests_.empty()) {
                if (stopping_) return;
                continue;  // another thread took it
            }
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        request();
    }
}

}  // namespace win
