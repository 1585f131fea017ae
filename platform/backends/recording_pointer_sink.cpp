// The recorder.
#include "platform/backends/recording_pointer_sink.h"

namespace qvx::backends {

void RecordingPointerSink::deliver(const PointerRecord& record) {
    {
        std::lock_guard held(mutex_);
        records_.push_back(record);
        if (echo_ != nullptr) {
            std::fprintf(echo_, "pointer %s x=%d y=%d buttons=%s\n",
                         (record.flags & kPointerAbsolute) ? "at" : "by", record.x, record.y,
                         DescribeButtons(record.button_flags).c_str());
            std::fflush(echo_);
        }
    }
    // Taking the clock's lock once after the change keeps a waiter from missing it.
    if (clock_ != nullptr) clock_->update([] {});
}

std::vector<PointerRecord> RecordingPointerSink::records() const {
    std::lock_guard held(mutex_);
    return records_;
}

std::size_t RecordingPointerSink::count() const {
    std::lock_guard held(mutex_);
    return records_.size();
}

}  // namespace qvx::backends
