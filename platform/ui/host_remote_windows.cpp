// The broker's windows over the host link: handle blocks, publishing, listing, sending and
// posting across programs, and the messages other programs send to this one's windows.
#include "platform/ui/host_remote_windows.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_system.h"
#include "platform/win32/host_window_record.h"

namespace win::ui {
namespace {

using host_link::Message;
using host_link::MessageType;
using host_link::WindowRecord;
using host_link::WindowRequest;

// Window handles cross the link as 32-bit numbers: NumberOf keeps a handle's low 32 bits, and a
// null handle becomes 0.
HWND HandleOf(std::uint32_t number) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number));
}
std::uint32_t NumberOf(HWND window) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

// Every window request is a kWindow message whose kind says which request it is; window stays 0
// when none is named.
Message WindowRequestOf(WindowRequest kind, HWND window = nullptr) {
    Message request;
    request.type = MessageType::kWindow;
    request.kind = static_cast<std::uint32_t>(kind);
    request.window = NumberOf(window);
    return request;
}

// The topmost flag repeats WS_EX_TOPMOST from ex_style. EntryOf reads back only the visible flag,
// and the topmost state returns in ex_style.
WindowRecord RecordOf(const WindowEntry& entry) {
    WindowRecord record;
    record.handle = NumberOf(entry.window);
    record.process_id = entry.process_id;
    record.thread_id = entry.thread_id;
    record.style = entry.style;
    record.ex_style = entry.ex_style;
    record.left = entry.rect.left;
    record.top = entry.rect.top;
    record.right = entry.rect.right;
    record.bottom = entry.rect.bottom;
    record.flags = (entry.visible ? host_link::kRecordVisible : 0) |
                   ((entry.ex_style & WS_EX_TOPMOST) != 0 ? host_link::kRecordTopmost : 0);
    record.class_name = entry.class_name;
    record.title = entry.title;
    return record;
}

// Fields of WindowEntry that a record does not carry keep their defaults.
WindowEntry EntryOf(const WindowRecord& record) {
    WindowEntry entry;
    entry.window = HandleOf(record.handle);
    entry.class_name = record.class_name;
    entry.title = record.title;
    entry.process_id = record.process_id;
    entry.thread_id = record.thread_id;
    entry.style = record.style;
    entry.ex_style = record.ex_style;
    entry.rect = RECT{record.left, record.top, record.right, record.bottom};
    entry.visible = (record.flags & host_link::kRecordVisible) != 0;
    return entry;
}

// A message sent to another program's window; its state is guarded by the sender's clock.
class HostPendingSend final : public PendingSend {
  public:
    State state() const override { return state_; }
    LRESULT result() const override { return result_; }
    DWORD error() const override { return error_; }

    // The host's reply (nothing: the link was lost), with the clock's lock held.
    void CompleteLocked(const std::optional<Message>& reply) {
        // Only a reply with STATUS_SUCCESS answers. A reply with STATUS_TIMEOUT fails with
        // ERROR_TIMEOUT, and any other status or no reply fails with ERROR_INVALID_WINDOW_HANDLE.
        if (reply && reply->status == STATUS_SUCCESS) {
            state_ = State::kAnswered;
            result_ = static_cast<LRESULT>(reply->result);
            return;
        }
        state_ = State::kFailed;
        error_ =
            reply && reply->status == STATUS_TIMEOUT ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE;
    }

  private:
    // Stays kWaiting until the reply callback runs CompleteLocked.
    State state_ = State::kWaiting;
    LRESULT result_ = 0;
    DWORD error_ = 0;
};

// Hands the host's deliveries to the windows' threads, in order, on a thread of its own: the
// link's reader must not wait, and the window layer's locks may be held by a thread that waits
// for a reply of the link.
class DeliveryRunner {
  public:
    // thread_ is declared last, so the thread runs Run only after the mutex, condition variable
    // and queue it uses are built.
    explicit DeliveryRunner(std::weak_ptr<HostLink> link)
        : link_(std::move(link)), thread_([this] { Run(); }) {}
    // stopping_ is set under the mutex, so Run cannot miss it between checking its predicate and
    // waiting. The join waits for any delivery being handed to finish.
    ~DeliveryRunner() {
        {
            std::lock_guard held(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        thread_.join();
    }

    void Queue(const Message& delivery) {
        {
            std::lock_guard held(mutex_);
            deliveries_.push_back(delivery);
        }
        queued_.notify_one();
    }

  private:
    // The lock is dropped while a delivery is handed, so Queue can add more meanwhile and never
    // waits for a window's thread. Deliveries are handed one at a time, in the order they arrived.
    void Run() {
        std::unique_lock held(mutex_);
        while (true) {
            queued_.wait(held, [&] { return stopping_ || !deliveries_.empty(); });
            if (stopping_) return;
            const Message delivery = std::move(deliveries_.front());
            deliveries_.pop_front();
            held.unlock();
            Hand(delivery);
            held.lock();
        }
    }

    // A request_id of 0 marks a posted message, which wants no answer; once the link is gone,
    // nothing is answered.
    void Answer(std::uint32_t number, LRESULT result) {
        if (number == 0) return;
        if (auto link = link_.lock()) link->AnswerWindow(number, result);
    }

    // The window's thread queue comes from the directory. A posted delivery is posted there, timed
    // by the queue clock's tick count. A sent one is queued as a SentMessage whose answered
    // callback returns the result under the same request id. A window without a queue, or a Send
    // that fails, is answered with 0 at once.
    void Hand(const Message& delivery) {
        const HWND window = HandleOf(delivery.window);
        const auto found = WindowDirectory::Get().Find(window);
        const auto queue =
            found != nullptr ? std::static_pointer_cast<ThreadQueue>(found->queue) : nullptr;
        if (queue == nullptr) {
            Answer(delivery.request_id, 0);  // the window went meanwhile
            return;
        }
        const auto wparam = static_cast<WPARAM>(delivery.wparam);
        const auto lparam = static_cast<LPARAM>(delivery.lparam);
        if (delivery.request_id == 0) {
            queue->Post(
                MSG{window, delivery.message, wparam, lparam, queue->clock().tick_count_ms(), {}});
            return;
        }
        auto sent = std::make_shared<SentMessage>();
        sent->window = window;
        sent->message = delivery.message;
        sent->wparam = wparam;
        sent->lparam = lparam;
        // The callback holds the link weakly, so a sent message still queued does not keep the
        // link alive; an answer after the link is gone is dropped.
        sent->answered = [link = link_, number = delivery.request_id](LRESULT result) {
            if (auto held = link.lock()) held->AnswerWindow(number, result);
        };
        if (!queue->Send(sent)) Answer(delivery.request_id, 0);
    }

    const std::weak_ptr<HostLink> link_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Message> deliveries_;  // guarded by mutex_
    bool stopping_ = false;           // guarded by mutex_
    std::thread thread_;
};

// RemoteWindows through the host's broker: requests go out over link_, and the host's deliveries
// come back through runner_ to the windows' threads.
class HostRemoteWindows final : public RemoteWindows {
  public:
    // runner_ is built from link_ in the initialiser list, which relies on link_ being declared
    // before it. The handler holds the runner weakly, so the link does not keep it alive, and
    // deliveries that arrive after the runner is gone are dropped.
    HostRemoteWindows(std::shared_ptr<HostLink> link, qvx::Clock& clock)
        : link_(std::move(link)), clock_(clock), runner_(std::make_shared<DeliveryRunner>(link_)) {
        link_->SetWindowHandler(
            [runner = std::weak_ptr<DeliveryRunner>(runner_)](const Message& delivery) {
                if (auto held = runner.lock()) held->Queue(delivery);
            });
    }
    // The handler is cleared in the body, before the members, runner_ among them, are destroyed.
    ~HostRemoteWindows() override { link_->SetWindowHandler({}); }

    // The host's reply result is the first number of its block. Without one, local blocks follow
    // each other from kLocalFirstHandle, each spanning 2 * 4096 numbers because only every second
    // number is used: block 0 starts at 0x10000, block 1 at 0x12000 and block 2 at 0x14000.
    std::uint32_t AllocateHandleBlock(std::uint32_t* count) override {
        const std::optional<Message> reply =
            link_->Call(WindowRequestOf(WindowRequest::kAllocateBlock));
        if (reply && reply->status == STATUS_SUCCESS && reply->result != 0) {
            *count = kHostHandleBlock;
            return static_cast<std::uint32_t>(reply->result);
        }
        // No block from the host (the link is lost, or the program holds as many as it may):
        // numbers below the host's, which other programs cannot reach.
        *count = kHostHandleBlock;
        return kLocalFirstHandle + 2 * kHostHandleBlock * local_blocks_++;
    }

    // The number enters published_ before the request, so TopLevelWindows leaves this window out;
    // the host's reply is not checked.
    void Publish(const WindowEntry& entry) override {
        {
            std::lock_guard held(mutex_);
            published_.insert(NumberOf(entry.window));
        }
        Message request = WindowRequestOf(WindowRequest::kPublish, entry.window);
        const WindowRecord record = RecordOf(entry);
        request.bytes = host_link::EncodeWindowRecords(std::span(&record, 1));
        link_->Call(std::move(request));
    }

    // The window is forgotten locally first, then withdrawn at the host, whatever the host
    // replies.
    void Withdraw(HWND window) override {
        {
            std::lock_guard held(mutex_);
            published_.erase(NumberOf(window));
        }
        link_->Call(WindowRequestOf(WindowRequest::kWithdraw, window));
    }

    // Each call asks the host for the whole list and drops this program's own windows. A lost
    // link, a failed status or records that do not decode give an empty list.
    std::vector<WindowEntry> TopLevelWindows() override {
        std::vector<WindowEntry> others;
        const std::optional<Message> reply = link_->Call(WindowRequestOf(WindowRequest::kList));
        std::vector<WindowRecord> records;
        if (!reply || reply->status != STATUS_SUCCESS ||
            !host_link::DecodeWindowRecords(reply->bytes, &records)) {
            return others;
        }
        std::lock_guard held(mutex_);
        for (const WindowRecord& record : records)
            if (!published_.contains(record.handle)) others.push_back(EntryOf(record));
        return others;
    }

    // Every lookup is a full list request, and only other programs' windows can be found.
    std::optional<WindowEntry> Find(HWND window) override {
        for (WindowEntry& entry : TopLevelWindows())
            if (entry.window == window) return std::move(entry);
        return std::nullopt;
    }

    // Returns at once with the send still kWaiting, and timeout_ms travels to the host, whose
    // timeout comes back as STATUS_TIMEOUT. The reply callback completes the send under the
    // clock's lock and then notifies the clock, so senders waiting on it recheck the state. The
    // clock is captured by reference and must outlive the reply.
    std::shared_ptr<PendingSend> Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      DWORD timeout_ms) override {
        Message request = WindowRequestOf(WindowRequest::kSend, window);
        request.message = message;
        request.wparam = static_cast<std::uint64_t>(wparam);
        request.lparam = static_cast<std::int64_t>(lparam);
        request.timeout_ms = timeout_ms;
        auto pending = std::make_shared<HostPendingSend>();
        qvx::Clock& clock = clock_;
        link_->CallAsync(std::move(request), [pending, &clock](std::optional<Message> reply) {
            {
                auto held = clock.lock();
                pending->CompleteLocked(reply);
            }
            clock.notify();
        });
        return pending;
    }

    // Unlike Send, this waits for the host's reply, and it is true only for STATUS_SUCCESS.
    bool Post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
        Message request = WindowRequestOf(WindowRequest::kPost, window);
        request.message = message;
        request.wparam = static_cast<std::uint64_t>(wparam);
        request.lparam = static_cast<std::int64_t>(lparam);
        const std::optional<Message> reply = link_->Call(std::move(request));
        return reply && reply->status == STATUS_SUCCESS;
    }

  private:
    // Where the numbers of a program that got no block from the host start: those of a program
    // without a broker, clear of the host's blocks.
    static constexpr std::uint32_t kLocalFirstHandle = 0x10000;

    const std::shared_ptr<HostLink> link_;
    qvx::Clock& clock_;
    // Held in a shared_ptr so that the link's handler can hold it weakly.
    const std::shared_ptr<DeliveryRunner> runner_;
    std::mutex mutex_;
    std::set<std::uint32_t> published_;  // this program's windows at the host; mutex_
    std::uint32_t local_blocks_ = 0;     // only under the directory's lock (NewHandle)
};

}  // namespace

std::shared_ptr<RemoteWindows> MakeHostRemoteWindows(std::shared_ptr<HostLink> link,
                                                     qvx::Clock& clock) {
    return std::make_shared<HostRemoteWindows>(std::move(link), clock);
}

// The clock check comes before the lock and leaves decided unset, so a process on a virtual clock
// does not settle the choice for a later one on the real clock. Once a real-clock process passes
// it, the choice is final: without a host link the directory stays local, and no later process
// tries again.
void ConnectHostWindows(Process& process) {
    static std::mutex mutex;
    static bool decided = false;  // guarded by mutex
    if (dynamic_cast<qvx::RealClock*>(&process.clock()) == nullptr) return;
    std::lock_guard held(mutex);
    if (decided) return;
    decided = true;
    WindowDirectory& directory = WindowDirectory::Get();
    if (directory.remote() != nullptr) return;
    auto link = std::dynamic_pointer_cast<HostLink>(process.device_gateway());
    if (link != nullptr)
        directory.SetRemote(MakeHostRemoteWindows(std::move(link), process.clock()));
}

}  // namespace win::ui
