// The timer thread.
#include "platform/base/timer_queue.h"

namespace qvx {

TimerQueue::TimerQueue(Clock& clock, std::string name) : clock_(clock), name_(std::move(name)) {
    // The thread is started in the body, after every member has been initialised, because run()
    // reads them at once.
    thread_ = clock_.start_thread(name_, [this] { run(); });
}

TimerQueue::~TimerQueue() {
    // stopping_ is set through the queue's own channel so the sleeping thread wakes. The join must
    // finish before the maps are destroyed.
    clock_.update(changed_, [&] { stopping_ = true; });
    thread_.join();
}

TimerQueue::TimerId TimerQueue::schedule_at(Nanos due, Nanos period, std::function<void()> fn) {
    TimerId id = 0;
    clock_.update(changed_, [&] {
        // The sequence number serves as both the id and the tie-breaker in the key, so equal due
        // times run in scheduling order.
        id = ++sequence_;
        const Key key{due, id};
        queue_.emplace(key, Entry{id, period, std::move(fn)});
        keys_.emplace(id, key);
        // Bumping the generation wakes run(), whose wait deadline may now be later than this new
        // entry.
        ++generation_;
    });
    return id;
}

bool TimerQueue::cancel(TimerId id) {
    bool was_pending = false;
    clock_.update(changed_, [&] {
        const auto it = keys_.find(id);
        if (it == keys_.end()) return;
        // keys_ lets cancel find an entry's key without searching queue_. One-shot entries leave
        // keys_ when taken, so cancelling a callback that has already started returns false.
        queue_.erase(it->second);
        keys_.erase(it);
        ++generation_;
        was_pending = true;
    });
    return was_pending;
}

bool TimerQueue::pending(TimerId id) {
    auto held = clock_.lock();
    return keys_.count(id) != 0;
}

bool TimerQueue::take_due(std::function<void()>& fn) {
    // Precondition: the clock's lock is held. The earliest entry is due once its time is at or
    // before now.
    if (queue_.empty() || queue_.begin()->first.first > clock_.now()) return false;
    auto node = queue_.extract(queue_.begin());
    Entry& entry = node.mapped();
    keys_.erase(entry.id);
    if (entry.period > Nanos(0)) {
        // A periodic timer keeps its id; the next run is one period after this one was due.
        fn = entry.fn;
        // The next due time is counted from the scheduled time, not from now, so late runs do not
        // drift. A fresh sequence number puts it after entries that already share that time.
        const Key next{DeadlineAfter(node.key().first, entry.period), ++sequence_};
        keys_.emplace(entry.id, next);
        queue_.emplace(next, std::move(entry));
    } else {
        fn = std::move(entry.fn);
    }
    return true;
}

void TimerQueue::run() {
    for (;;) {
        std::function<void()> fn;
        {
            auto held = clock_.lock();
            if (stopping_) return;
            if (!take_due(fn)) {
                const Nanos due = queue_.empty() ? kForever : queue_.begin()->first.first;
                const std::uint64_t seen = generation_;
                // The wait runs until the earliest due time or until the generation changes.
                // continue then retakes the lock and checks again.
                held.unlock();
                clock_.wait_until(
                    changed_, due, [&] { return stopping_ || generation_ != seen; }, name_.c_str());
                continue;
            }
        }
        // The callback runs without the lock, so it can schedule or cancel on this queue.
        fn();
    }
}

}  // namespace qvx
