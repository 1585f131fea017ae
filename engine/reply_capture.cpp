// The capture of one framed controller reply while a command exchange waits for it.
#include "engine/reply_capture.h"

#include <algorithm>

namespace engine {

void ReplyCapture::arm(std::span<std::uint8_t> buffer, std::uint32_t wait_ms) {
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    buffer_ = buffer;
    // Leaves one slot for the zero written after the carriage return; an empty buffer gives -1, so
    // every store returns full.
    limit_ = static_cast<std::int64_t>(buffer.size()) - 1;
    length_ = 0;
    result_ = ReplyResult::complete;
    // Rounds the wait up to whole ticks and adds one; for example, 100 ms gives (100 + 54) / 55 +
    // 1 = 3 ticks.
    timeout_ticks_ = (static_cast<std::int64_t>(wait_ms) + kTickMs - 1) / kTickMs + 1;
    // Set last, with release, so a reader that sees the capture active also sees the fields set
    // above.
    active_.store(true, std::memory_order_release);
}

void ReplyCapture::disarm() {
    length_ = 0;
    result_ = ReplyResult::given_up;
    active_.store(false, std::memory_order_release);
}

ReplyCapture::Store ReplyCapture::store(std::uint8_t byte) {
    if (static_cast<std::int64_t>(length_) >= limit_) return Store::full;
    buffer_[length_++] = byte;
    if (byte != kCarriageReturn) return Store::stored;
    buffer_[length_] = 0;  // within the buffer: length never exceeds size - 1
    result_ = ReplyResult::complete;
    active_.store(false, std::memory_order_release);
    return Store::complete;
}

bool ReplyCapture::count_down() {
    // When ticks are already zero, this tick gives the capture up at once.
    if (timeout_ticks_ > 0) --timeout_ticks_;
    if (timeout_ticks_ > 0) return false;
    disarm();
    return true;
}

}  // namespace engine
