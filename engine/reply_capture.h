// The capture of one framed controller reply while a command exchange waits for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine_callbacks.h"

namespace engine {

inline constexpr std::uint8_t kStartOfHeader = 0x01;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint32_t kTickMs = 55;

class ReplyCapture {
  public:
    enum class Store : std::uint8_t { stored, complete, full };

    // Clears the buffer and waits for a reply of at most size - 1 bytes; the tick gives up after
    // (wait + 54) / 55 + 1 ticks.
    void arm(std::span<std::uint8_t> buffer, std::uint32_t wait_ms);
    // Ends the capture as given up, with nothing stored.
    void disarm();
    // Stores one reply byte; a carriage return completes the reply and a zero byte follows it.
    Store store(std::uint8_t byte);
    // One engine tick of the time-out; true when this tick gave the capture up.
    bool count_down();
    void clear_length() { length_ = 0; }

    bool active() const { return active_.load(std::memory_order_acquire); }
    std::size_t length() const { return length_; }
    ReplyResult result() const { return result_; }
    std::int64_t timeout_ticks() const { return timeout_ticks_; }
    std::int64_t limit() const { return limit_; }
    // The bytes stored so far: 0x01, the text and, once complete, 0x0D.
    std::span<const std::uint8_t> reply() const { return buffer_.first(length_); }

  private:
    std::span<std::uint8_t> buffer_;
    std::int64_t limit_ = -1;  // buffer size less one; negative when there is no room at all
    std::size_t length_ = 0;
    std::int64_t timeout_ticks_ = 0;
    ReplyResult result_ = ReplyResult::complete;
    // Read by the sleeping command exchange while the completion context writes it.
    std::atomic<bool> active_{false};
};

}  // namespace engine
