// The serial port driver's input queue and its pending reads: received bytes wait here until a
// read takes them, and each read completes when its count has arrived, when one of its time-outs
// ends it, or when it is cancelled, with the platform's rules for the five time-out values.
//
// Reads are served one at a time in the order they were issued; bytes that arrive while a read
// is current go straight into it, the others are queued (up to the queue's size; beyond it they
// are lost and counted as overruns). A read's time-outs are those set when it becomes current.
//
// Time-outs run on the clock: a thread of the queue's own waits for the current read's deadline,
// on a channel of its own; it is woken only when that deadline comes earlier than the one it
// waits for (a later one it finds when it wakes), so bytes and reads do not wake it.
// Completion handlers run outside the queue's lock, one at a time and in completion order, on
// the thread that ended the read (the one delivering bytes, cancelling, or the time-out thread).
// The queue's state is guarded by the clock's lock, so its methods must not be called from
// inside a clock wait's predicate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "platform/backends/backend_result.h"
#include "platform/backends/serial_timeouts.h"
#include "platform/base/clock.h"
#include "platform/base/status.h"

namespace qvx::backends {

struct SerialReadResult {
    // STATUS_SUCCESS (count reached, or a read that returns what there is), STATUS_TIMEOUT (a
    // time-out ended it) or STATUS_CANCELLED; bytes holds what was read in every case.
    NTSTATUS status = STATUS_SUCCESS;
    std::vector<std::uint8_t> bytes;
};

class SerialInputQueue {
  public:
    using ReadId = std::uint64_t;
    using ReadDone = std::function<void(SerialReadResult result)>;

    static constexpr std::size_t kDefaultCapacity = 4096;

    explicit SerialInputQueue(Clock& clock, std::size_t capacity = kDefaultCapacity);
    // Cancels the reads still pending (their handlers run) and stops the time-out thread.
    ~SerialInputQueue();
    SerialInputQueue(const SerialInputQueue&) = delete;
    SerialInputQueue& operator=(const SerialInputQueue&) = delete;

    // Interval, multiplier and constant all at the maximum is refused
    // (STATUS_INVALID_PARAMETER), as the platform refuses it.
    BackendResult set_timeouts(const SerialTimeouts& timeouts);
    SerialTimeouts timeouts() const;

    // Issues a read of count bytes; done runs exactly once (possibly before read returns).
    ReadId read(std::size_t count, ReadDone done);
    // Ends a pending read with STATUS_CANCELLED and the bytes it holds; false when it had
    // already completed.
    bool cancel(ReadId id);
    // The purge's receive abort: every pending read ends with STATUS_CANCELLED.
    void cancel_all();

    // Bytes received from the line.
    void deliver(std::span<const std::uint8_t> bytes);
    // The purge's receive clear: queued bytes are dropped (pending reads keep theirs).
    void clear();

    std::size_t amount_in_queue() const;
    std::uint64_t overrun_count() const;
    std::size_t capacity() const;
    // The platform's queue-size request only ever grows the queue; a smaller size is ignored.
    void request_capacity(std::size_t bytes);

  private:
    enum class Mode {
        UntilCount,   // complete at count, or when a total or interval time-out ends the read
        Immediate,    // return what is queued at once, even nothing
        ReturnOnAny,  // return as soon as anything is there, or time out with nothing
    };
    struct Read {
        ReadId id = 0;
        std::size_t count = 0;
        ReadDone done;
        std::vector<std::uint8_t> bytes;
        bool started = false;
        Mode mode = Mode::UntilCount;
        Nanos total_deadline = kForever;
        Nanos interval{0};  // zero: no interval time-out
        Nanos last_byte_time{0};
    };
    struct Completion {
        ReadDone done;
        SerialReadResult result;
    };

    // All of these run with the clock's lock held.
    void start_locked(Read& read);
    void service_locked();
    void expire_locked();
    Nanos deadline_locked() const;
    void complete_front_locked(NTSTATUS status);
    void take_queued_locked(Read& read);

    // Releases the lock, runs the completions gathered so far (unless another thread already
    // does) and wakes the time-out thread when it must wait for something else.
    void finish(std::unique_lock<std::mutex>& held);
    void run_timeouts();
    bool timeout_thread_woken_locked() const;

    Clock& clock_;
    // Guarded by the clock's lock.
    std::deque<std::uint8_t> queued_;
    std::size_t capacity_;
    std::uint64_t overruns_ = 0;
    SerialTimeouts timeouts_;
    std::deque<Read> reads_;
    ReadId next_id_ = 1;
    std::deque<Completion> completions_;
    bool draining_ = false;
    Nanos timeout_thread_deadline_ = kForever;  // what the time-out thread last began to wait for
    bool stopping_ = false;
    WaitChannel timeout_thread_woken_;
    ClockThread timeout_thread_;
};

}  // namespace qvx::backends
