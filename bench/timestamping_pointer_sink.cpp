// The timestamping pointer sink.
#include "bench/timestamping_pointer_sink.h"

namespace qvx::bench {

// The time is taken first, so that the bookkeeping does not count in what is measured.
void TimestampingPointerSink::deliver(const backends::PointerRecord& record) {
    const auto at = std::chrono::steady_clock::now();
    {
        std::lock_guard held(mutex_);
        records_.push_back({record, at});
    }
    arrived_.notify_all();
}

std::size_t TimestampingPointerSink::count() const {
    std::lock_guard held(mutex_);
    return records_.size();
}

bool TimestampingPointerSink::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock held(mutex_);
    return arrived_.wait_for(held, timeout, [&] { return records_.size() >= count; });
}

std::vector<StampedRecord> TimestampingPointerSink::since(std::size_t first) const {
    std::lock_guard held(mutex_);
    if (first >= records_.size()) return {};
    return std::vector<StampedRecord>(records_.begin() + static_cast<std::ptrdiff_t>(first),
                                      records_.end());
}

void TimestampingPointerSink::reserve(std::size_t count) {
    std::lock_guard held(mutex_);
    records_.reserve(count);
}

}  // namespace qvx::bench
