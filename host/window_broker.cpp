// The machine's windows across programs: handle blocks, published windows, and messages carried
// between programs.
#include "host/window_broker.h"

#include <algorithm>
#include <utility>

namespace qvx::host {

int WindowBroker::Join(Deliver deliver) {
    std::lock_guard held(mutex_);
    // Client ids come from a counter that is never rewound, so an id that has left is not handed
    // out again.
    const int client = next_client_++;
    clients_[client].deliver = std::move(deliver);
    return client;
}

void WindowBroker::Leave(int client) {
    {
        std::unique_lock held(mutex_);
        clients_.erase(client);
        // The client's windows leave the z-order at once, so later Sends, Posts and Broadcasts
        // cannot reach it.
        z_order_.remove_if([&](const BrokerWindow& window) { return window.client == client; });
        // The wait releases mutex_ so Hand can finish in-flight calls to this client's callback;
        // Leave returns only once none remain.
        delivered_.wait(held, [&] { return !delivering_.contains(client); });
    }
    // This runs after mutex_ is released; it fails sends to this client and the client's own
    // sends.
    FailWaiting(client);
}

void WindowBroker::Hand(int client, const Deliver& deliver, const WindowDelivery& delivery) {
    // The callback runs without mutex_, so it may call back into the broker; the count taken by
    // the caller keeps Leave waiting meanwhile.
    deliver(delivery);
    std::lock_guard held(mutex_);
    if (--delivering_[client] == 0) {
        delivering_.erase(client);
        delivered_.notify_all();
    }
}

std::uint32_t WindowBroker::AllocateBlock(int client) {
    std::lock_guard held(mutex_);
    const auto found = clients_.find(client);
    // This returns 0 for an unknown client or one that already holds kMaxBlocksPerClient blocks; a
    // real block never starts at 0.
    if (found == clients_.end() || found->second.blocks.size() >= kMaxBlocksPerClient) return 0;
    // Numbers run out after about 2^24 / kBlockSize blocks per host life; a host that gave them
    // all gives no more rather than numbers that may still name a window.
    if (next_block_ > 0xFFFFFFFFu - 2 * kBlockSize) return 0;
    const std::uint32_t first = next_block_;
    // A block spans 2 * kBlockSize numbers because only its even numbers are handles.
    next_block_ += 2 * kBlockSize;
    found->second.blocks.push_back(first);
    return first;
}

bool WindowBroker::Owns(const Client& client, std::uint32_t handle) const {
    return std::any_of(client.blocks.begin(), client.blocks.end(), [&](std::uint32_t first) {
        // A handle is owned when it lies in [first, first + 2 * kBlockSize) at an even offset from
        // first.
        return handle >= first && handle < first + 2 * kBlockSize && (handle - first) % 2 == 0;
    });
}

bool WindowBroker::Publish(int client, BrokerWindow window, bool raise) {
    std::lock_guard held(mutex_);
    const auto found = clients_.find(client);
    // The stored window is stamped with the publishing client, whatever client the caller passed
    // in the window.
    if (found == clients_.end() || !Owns(found->second, window.handle)) return false;
    window.client = client;
    const auto existing = std::find_if(z_order_.begin(), z_order_.end(), [&](const auto& known) {
        return known.handle == window.handle;
    });
    if (existing == z_order_.end()) {
        // A refused new window leaves both the count and the z-order unchanged.
        if (found->second.windows >= kMaxWindowsPerClient) return false;
        ++found->second.windows;
        raise = true;  // a new window comes in at the top of its band
    } else if (!raise && existing->topmost == window.topmost) {
        *existing = std::move(window);
        return true;
    } else {
        // A raised window, or one changing band, is taken out and then reinserted below.
        z_order_.erase(existing);
    }
    // At the top of its band: top-most windows before all others.
    const auto band_top = window.topmost ? z_order_.begin()
                                         : std::find_if(z_order_.begin(), z_order_.end(),
                                                        [](const auto& w) { return !w.topmost; });
    z_order_.insert(band_top, std::move(window));
    return true;
}

void WindowBroker::Withdraw(int client, std::uint32_t handle) {
    std::lock_guard held(mutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end()) return;
    const std::size_t before = z_order_.size();
    z_order_.remove_if([&](const BrokerWindow& window) {
        return window.handle == handle && window.client == client;
    });
    // The client's window count drops by however many entries went, which is zero for a handle it
    // did not publish.
    found->second.windows -= before - z_order_.size();
}

std::vector<BrokerWindow> WindowBroker::TopLevelWindows() const {
    std::lock_guard held(mutex_);
    // This copies the list under the lock, so callers never see it while it is being changed.
    return {z_order_.begin(), z_order_.end()};
}

std::optional<BrokerWindow> WindowBroker::Find(std::uint32_t handle) const {
    std::lock_guard held(mutex_);
    for (const BrokerWindow& window : z_order_) {
        if (window.handle == handle) return window;
    }
    return std::nullopt;
}

SendResult WindowBroker::Send(std::uint32_t window, std::uint32_t message, std::uint64_t wparam,
                              std::int64_t lparam, std::optional<Nanos> timeout, int sender) {
    // The Waiting record lives on this stack frame; waiting_ holds only its address, so it must
    // leave the list before Send returns.
    Waiting waiting;
    waiting.sender = sender;
    Deliver deliver;
    WindowDelivery delivery{0, window, message, wparam, lparam};
    {
        std::lock_guard held(mutex_);
        const auto known = std::find_if(z_order_.begin(), z_order_.end(),
                                        [&](const auto& w) { return w.handle == window; });
        if (known == z_order_.end()) return {SendOutcome::kNoWindow, 0};
        waiting.client = known->client;
        delivery.number = waiting.number = next_number_++;
        // Numbers skip 0 after wrapping, so a Send is never numbered 0, the number posts and
        // broadcasts carry.
        if (next_number_ == 0) next_number_ = 1;
        deliver = clients_.at(known->client).deliver;
        // The count is raised under the same lock as the lookup, so a concurrent Leave waits for
        // this delivery.
        ++delivering_[known->client];
        // Registered before the delivery goes, so that an answer cannot come first; a Leave
        // after this fails the wait.
        auto clock_held = clock_.lock();
        waiting_.push_back(&waiting);
    }
    Hand(waiting.client, deliver, delivery);
    // With no timeout, the deadline is kForever and only an answer or a Leave ends the wait.
    const Nanos deadline = timeout ? DeadlineAfter(clock_.now(), *timeout) : kForever;
    // The predicate turns true once Answer or FailWaiting sets an outcome; otherwise the wait ends
    // at the deadline.
    clock_.wait_until(
        deadline, [&] { return waiting.outcome.has_value(); }, "a program's answer to a message");
    auto clock_held = clock_.lock();
    waiting_.remove(&waiting);
    // No outcome at the deadline means a time-out, with result 0.
    if (!waiting.outcome) return {SendOutcome::kTimedOut, 0};
    return {*waiting.outcome, waiting.result};
}

bool WindowBroker::Post(std::uint32_t window, std::uint32_t message, std::uint64_t wparam,
                        std::int64_t lparam) {
    Deliver deliver;
    int client = 0;
    {
        std::lock_guard held(mutex_);
        const auto known = std::find_if(z_order_.begin(), z_order_.end(),
                                        [&](const auto& w) { return w.handle == window; });
        if (known == z_order_.end()) return false;
        deliver = clients_.at(known->client).deliver;
        client = known->client;
        ++delivering_[client];
    }
    // Post does not wait for any answer; the delivery carries number 0.
    Hand(client, deliver, {0, window, message, wparam, lparam});
    return true;
}

void WindowBroker::Broadcast(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
    struct Pending {
        int client;
        Deliver deliver;
        std::uint32_t window;
    };
    std::vector<Pending> deliveries;
    {
        std::lock_guard held(mutex_);
        // Targets are gathered under the lock in z-order, front first, and each client's count is
        // raised before the lock is dropped.
        for (const BrokerWindow& window : z_order_) {
            deliveries.push_back(
                {window.client, clients_.at(window.client).deliver, window.handle});
            ++delivering_[window.client];
        }
    }
    // The callbacks run after the lock is released, one Hand call per published window.
    for (const Pending& pending : deliveries)
        Hand(pending.client, pending.deliver, {0, pending.window, message, wparam, lparam});
}

void WindowBroker::Answer(int client, std::uint32_t number, std::int64_t result) {
    {
        auto clock_held = clock_.lock();
        for (Waiting* waiting : waiting_) {
            // Only an undecided wait with this number aimed at this client is completed; a repeat
            // or a mismatched answer changes nothing.
            if (waiting->number != number || waiting->client != client || waiting->outcome)
                continue;
            waiting->outcome = SendOutcome::kAnswered;
            waiting->result = result;
        }
    }
    // The notify wakes the clock's waiters, so the waiting Send checks its outcome again.
    clock_.notify();
}

void WindowBroker::FailWaiting(int client) {
    {
        auto clock_held = clock_.lock();
        for (Waiting* waiting : waiting_) {
            // Sends aimed at the leaving client and sends it made itself both end as kNoWindow,
            // unless already decided.
            if ((waiting->client == client || waiting->sender == client) && !waiting->outcome)
                waiting->outcome = SendOutcome::kNoWindow;
        }
    }
    clock_.notify();
}

}  // namespace qvx::host
