// A pointer sink for the driver benchmarks: keeps each record the mouse class delivers with the
// steady-clock time it arrived, and lets the benchmark wait for a count of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/backends/pointer_sink.h"

namespace qvx::bench {

struct StampedRecord {
    backends::PointerRecord record;
    std::chrono::steady_clock::time_point at;
};

class TimestampingPointerSink final : public backends::PointerSink {
  public:
    std::string name() const override { return "timestamping recorder"; }
    void deliver(const backends::PointerRecord& record) override;

    std::size_t count() const;
    // Waits until at least `count` records have arrived; false when the time-out passed first.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout);
    // The records from `first` on, in the order they arrived.
    std::vector<StampedRecord> since(std::size_t first) const;
    void reserve(std::size_t count);

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<StampedRecord> records_;  // guarded by mutex_
};

}  // namespace qvx::bench
