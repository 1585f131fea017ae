// The input queue, its pending reads and their time-outs.
#include "platform/backends/serial_input_queue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qvx::backends {
namespace {

// Milliseconds as a clock span; spans beyond what the clock counts are forever.
Nanos MillisToNanos(std::uint64_t ms) {
    // The limit is far below the most milliseconds a signed 64-bit count of nanoseconds can hold,
    // so the conversion below cannot overflow; a total of 4294967295 ms (the largest 32-bit value)
    // still becomes a finite span of about 49.7 days.
    constexpr std::uint64_t kLimitMs = 1'000'000'000'000ULL;  // about 31 years
    if (ms >= kLimitMs) return kForever;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

SerialInputQueue::SerialInputQueue(Clock& clock, std::size_t capacity)
    : clock_(clock), capacity_(capacity) {
    // The thread is started in the body, after every member has been initialised, so run_timeouts
    // never sees a partly built queue.
    timeout_thread_ = clock_.start_thread("serial read time-outs", [this] { run_timeouts(); });
}

SerialInputQueue::~SerialInputQueue() {
    // Pending reads are cancelled first so that their handlers run while the time-out thread is
    // still alive; setting stopping_ through update on the thread's own channel then wakes its
    // wait, and join waits for it to leave the loop.
    cancel_all();
    clock_.update(timeout_thread_woken_, [&] { stopping_ = true; });
    timeout_thread_.join();
}

BackendResult SerialInputQueue::set_timeouts(const SerialTimeouts& timeouts) {
    if (timeouts.read_interval_ms == kTimeoutMax &&
        timeouts.read_total_multiplier_ms == kTimeoutMax &&
        timeouts.read_total_constant_ms == kTimeoutMax) {
        return BackendResult::Failure(STATUS_INVALID_PARAMETER,
                                      "read interval, multiplier and constant all at the maximum");
    }
    auto held = clock_.lock();
    timeouts_ = timeouts;
    return BackendResult::Success();
}

SerialTimeouts SerialInputQueue::timeouts() const {
    auto held = clock_.lock();
    return timeouts_;
}

SerialInputQueue::ReadId SerialInputQueue::read(std::size_t count, ReadDone done) {
    auto held = clock_.lock();
    // Ids start at 1 and only grow, so cancel of an id that has already completed finds nothing
    // and returns false.
    const ReadId id = next_id_++;
    Read read;
    read.id = id;
    read.count = count;
    read.done = std::move(done);
    // One allocation for the bytes rather than one at each doubling as they arrive; a read
    // larger than the queue is rare and grows past it.
    read.bytes.reserve(std::min(count, capacity_));
    reads_.push_back(std::move(read));
    // The new read may complete here (an immediate read, or queued bytes enough for its count);
    // finish then runs its handler before read returns.
    service_locked();
    finish(held);
    return id;
}

bool SerialInputQueue::cancel(ReadId id) {
    auto held = clock_.lock();
    const auto it =
        std::find_if(reads_.begin(), reads_.end(), [&](const Read& read) { return read.id == id; });
    if (it == reads_.end()) return false;
    // Only the front read has been started, so erasing one further back needs no other
    // bookkeeping.
    completions_.push_back({std::move(it->done), {STATUS_CANCELLED, std::move(it->bytes)}});
    reads_.erase(it);
    // The next read (if the cancelled one was current) starts now.
    service_locked();
    finish(held);
    return true;
}

void SerialInputQueue::cancel_all() {
    auto held = clock_.lock();
    while (!reads_.empty())
        complete_front_locked(STATUS_CANCELLED);
    finish(held);
}

void SerialInputQueue::deliver(std::span<const std::uint8_t> bytes) {
    auto held = clock_.lock();
    // One time stamp serves the whole run of bytes, so every byte of a single deliver call counts
    // as arriving at the same moment for the interval time-out.
    const Nanos now = clock_.now();
    // Completes a front read that is already done (an immediate one, for example), so that the
    // bytes that follow go to the next read.
    service_locked();
    for (const std::uint8_t byte : bytes) {
        // The current read takes bytes directly until it is full (it then completes, and the
        // next read takes the bytes that follow); the queue keeps the rest.
        if (!reads_.empty() && reads_.front().bytes.size() < reads_.front().count) {
            Read& read = reads_.front();
            read.bytes.push_back(byte);
            read.last_byte_time = now;
            // A full read is completed at once, so the next byte of this run goes to the read
            // behind it, or to the queue when there is none.
            if (read.bytes.size() == read.count) service_locked();
        } else if (queued_.size() < capacity_) {
            queued_.push_back(byte);
        } else {
            ++overruns_;
        }
    }
    // A return-on-any read that took bytes in the loop completes here.
    service_locked();
    finish(held);
}

void SerialInputQueue::clear() {
    auto held = clock_.lock();
    queued_.clear();
    finish(held);
}

std::size_t SerialInputQueue::amount_in_queue() const {
    auto held = clock_.lock();
    return queued_.size();
}

std::uint64_t SerialInputQueue::overrun_count() const {
    auto held = clock_.lock();
    return overruns_;
}

std::size_t SerialInputQueue::capacity() const {
    auto held = clock_.lock();
    return capacity_;
}

void SerialInputQueue::request_capacity(std::size_t bytes) {
    auto held = clock_.lock();
    // No finish call is needed: nothing completes and no deadline moves, and the lock is released
    // when held goes out of scope.
    capacity_ = std::max(capacity_, bytes);
}

void SerialInputQueue::start_locked(Read& read) {
    const SerialTimeouts& t = timeouts_;
    const Nanos now = clock_.now();
    read.started = true;
    // Interval at the maximum with multiplier and constant zero: return at once with what is
    // queued, even nothing.
    if (t.read_interval_ms == kTimeoutMax && t.read_total_multiplier_ms == 0 &&
        t.read_total_constant_ms == 0) {
        read.mode = Mode::Immediate;
        return;
    }
    // Interval and multiplier at the maximum with a constant strictly between zero and the
    // maximum: wait up to the constant for the first byte, then return.
    if (t.read_interval_ms == kTimeoutMax && t.read_total_multiplier_ms == kTimeoutMax &&
        t.read_total_constant_ms > 0 && t.read_total_constant_ms < kTimeoutMax) {
        read.mode = Mode::ReturnOnAny;
        read.total_deadline = DeadlineAfter(now, MillisToNanos(t.read_total_constant_ms));
        return;
    }
    read.mode = Mode::UntilCount;
    if (t.read_total_multiplier_ms != 0 || t.read_total_constant_ms != 0) {
        // The total time-out scales with the requested count, for example a multiplier of 10 ms, a
        // count of 5 and a constant of 100 ms give a deadline 150 ms after the read starts.
        const std::uint64_t total_ms =
            std::uint64_t{t.read_total_multiplier_ms} * read.count + t.read_total_constant_ms;
        read.total_deadline = DeadlineAfter(now, MillisToNanos(total_ms));
    }
    read.interval = MillisToNanos(t.read_interval_ms);
    // Bytes a read takes from the queue count as arriving now for its interval time-out.
    read.last_byte_time = now;
}

void SerialInputQueue::take_queued_locked(Read& read) {
    // Bytes are moved in arrival order and only up to the read's count; the rest stay queued for
    // the reads that follow.
    while (read.bytes.size() < read.count && !queued_.empty()) {
        read.bytes.push_back(queued_.front());
        queued_.pop_front();
    }
}

void SerialInputQueue::service_locked() {
    // Reads are served strictly in order: the loop stops at the first read that is not yet done,
    // and each read it completes lets the next one start and take queued bytes straight away.
    while (!reads_.empty()) {
        Read& read = reads_.front();
        if (!read.started) start_locked(read);
        take_queued_locked(read);
        const bool full = read.bytes.size() >= read.count;
        const bool done = full || read.mode == Mode::Immediate ||
                          (read.mode == Mode::ReturnOnAny && !read.bytes.empty());
        if (!done) break;
        complete_front_locked(STATUS_SUCCESS);
    }
}

Nanos SerialInputQueue::deadline_locked() const {
    // kForever is what run_timeouts waits for when no read is current.
    if (reads_.empty() || !reads_.front().started) return kForever;
    const Read& read = reads_.front();
    Nanos deadline = read.total_deadline;
    // The interval time-out only runs once the read holds a byte; a zero interval never ends a
    // read.
    if (read.interval > Nanos(0) && !read.bytes.empty()) {
        deadline = std::min(deadline, DeadlineAfter(read.last_byte_time, read.interval));
    }
    return deadline;
}

void SerialInputQueue::expire_locked() {
    // A read whose deadline has not yet passed is left alone.
    if (deadline_locked() > clock_.now()) return;
    complete_front_locked(STATUS_TIMEOUT);
    service_locked();
}

void SerialInputQueue::complete_front_locked(NTSTATUS status) {
    Read& read = reads_.front();
    completions_.push_back({std::move(read.done), {status, std::move(read.bytes)}});
    reads_.pop_front();
}

void SerialInputQueue::finish(std::unique_lock<std::mutex>& held) {
    // draining_ means another call to finish, possibly on this same thread through a handler that
    // calls read or cancel, is already running handlers; that loop picks up the completions added
    // here, which keeps the handlers one at a time and in order.
    if (!draining_) {
        draining_ = true;
        while (!completions_.empty()) {
            Completion completion = std::move(completions_.front());
            completions_.pop_front();
            // Handlers run unlocked so that they can call back into the queue.
            held.unlock();
            completion.done(std::move(completion.result));
            held.lock();
        }
        draining_ = false;
    }
    const bool wake = timeout_thread_woken_locked();
    held.unlock();
    // The notify is sent after the lock is released, so the woken thread does not block straight
    // away on it.
    if (wake) clock_.notify(timeout_thread_woken_);
}

// A later deadline needs no waking: the thread finds it when the earlier one passes.
bool SerialInputQueue::timeout_thread_woken_locked() const {
    // stopping_ ends the thread's wait whatever deadline it holds.
    return stopping_ || deadline_locked() < timeout_thread_deadline_;
}

void SerialInputQueue::run_timeouts() {
    auto held = clock_.lock();
    while (!stopping_) {
        const Nanos deadline = deadline_locked();
        if (deadline <= clock_.now()) {
            expire_locked();
            // finish releases the lock, so it is taken again before the loop reads the state once
            // more.
            finish(held);
            held.lock();
            continue;
        }
        // Recorded before the lock is released, so that a read or a byte arriving during the wait
        // compares its deadline with this one and wakes the thread only when its deadline is
        // earlier.
        timeout_thread_deadline_ = deadline;
        held.unlock();
        clock_.wait_until(
            timeout_thread_woken_, deadline, [&] { return timeout_thread_woken_locked(); },
            "serial read time-out");
        held.lock();
    }
}

}  // namespace qvx::backends
