// The host's end of the host link: the listening socket, and per client process a connection
// whose few threads take turns at its roles: one reads the socket, and each client thread's
// requests (its lane) run in order on one thread at a time. The reader runs a request itself
// when nothing else waits to be read, and hands the reading on to another thread only when that
// request blocks, so that a round trip wakes no thread of the host but the reader.
#include "host/socket_server.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/event_hub.h"
#include "host/window_broker.h"
#include "host/window_requests.h"
#include "platform/base/clock.h"
#include "platform/base/handle_table.h"
#include "platform/nt/devobj_extension.h"
#include "platform/nt/kernel.h"
#include "platform/nt/object_names.h"
#include "platform/nt/user_process.h"
#include "platform/registry/caller_token.h"
#include "platform/win32/host_protocol.h"

namespace qvx::host {
namespace {

using win::host_link::DecodeResult;
using win::host_link::IsErrorStatus;
using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::WriteAll;

bool AddressOf(const std::filesystem::path& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
    return true;
}

// True when a host answers on the socket: a file left by a host that died does not.
bool SomeoneListens(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool live =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return live;
}

}  // namespace

class SocketServer::Connection {
  public:
    Connection(nt::Kernel& kernel, const reg::Store& store, const std::string& flavour_name,
               const Report& report, const SocketServices& services, int fd)
        : kernel_(kernel),
          fd_(fd),
          flavour_name_(flavour_name),
          report_(report),
          services_(services) {
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        caller_.pid = known ? peer.pid : 0;
        caller_.uid = known ? peer.uid : static_cast<uid_t>(-1);
        caller_.user_sid = reg::TokenForCaller(store, caller_.uid).User().ToString();
        process_ = std::make_unique<nt::UserProcess>(kernel, "client" + std::to_string(caller_.pid),
                                                     caller_.user_sid);
        if (services_.events != nullptr) {
            client_ =
                services_.events->Join([this](Message event) { QueueEvent(std::move(event)); });
        }
        // Messages to the client's windows go out with its events, in the order they come.
        if (services_.windows != nullptr) {
            window_client_ = services_.windows->Join(
                [this](const WindowDelivery& delivery) { QueueEvent(DeliveryMessage(delivery)); });
        }
        std::lock_guard pool(pool_mutex_);
        StartThread(Task{.read = true});
    }
    ~Connection() {
        End();
        std::vector<std::thread> threads;
        {
            std::unique_lock pool(pool_mutex_);
            ended_changed_.wait(pool, [&] { return ended_.load(); });
            for (std::thread& thread : threads_)
                threads.push_back(std::move(thread));
            threads_.clear();
            for (std::thread& thread : retired_)
                threads.push_back(std::move(thread));
            retired_.clear();
        }
        for (std::thread& thread : threads)
            thread.join();  // the one that finished the connection, once it returns
        ::close(fd_);
    }

    // Makes the reader stop; it then closes the connection's handles.
    void End() { ::shutdown(fd_, SHUT_RDWR); }
    bool ended() const { return ended_.load(); }

    Holder Holding() {
        Holder holder{caller_, {}};
        std::lock_guard held(mutex_);
        for (const auto& [device, name] : devices_)
            holder.devices.push_back(name);
        return holder;
    }

  private:
    // A request as it waits in its lane, with its place among the client's requests and
    // cancellations on its device (nt::UserProcess::RequestTicket), taken in the order sent.
    struct Queued {
        Message request;
        std::uint64_t ticket = 0;
    };
    // One client thread's requests, run in order by one thread at a time. A lane exists while it
    // has requests or runs one; the thread that runs it takes it off once it is empty.
    struct Lane {
        std::deque<Queued> queue;  // guarded by mutex_
    };
    // What a thread of the connection does next: read the socket, or run a lane.
    struct Task {
        bool read = false;
        std::uint32_t lane = 0;  // the client thread's id
    };
    // An idle thread, waiting for a task.
    struct Slot {
        std::condition_variable wake;
        std::optional<Task> task;  // guarded by pool_mutex_
    };
    enum class ReadEnd {
        kEnded,     // the client has gone or sent what ends its connection
        kHandedOn,  // a request run here blocked, and another thread reads now
    };

    // A thread of the connection that has had nothing to do for this long ends (client threads
    // come and go, and each overlapped request thread is one); the next task starts another.
    static constexpr std::chrono::seconds kIdleWorker{10};
    // More client threads with requests at once than any program of the suite has: a client
    // past it is taken for a faulty one and its connection ends. It bounds the lanes, and so the
    // threads (one per lane that runs, the reader, and idle ones).
    static constexpr std::size_t kMaxWorkers = 256;
    // Requests read but not yet run, in bytes: past it the reader reads no more until the
    // lanes catch up, so a client that sends without reading its replies holds only itself up.
    static constexpr std::size_t kMaxQueuedBytes = 16u << 20;
    // Events not yet sent: a client that reads none of them is ended before the host's memory
    // is its queue.
    static constexpr std::size_t kMaxQueuedEvents = 4096;

    // Starts a thread with its first task (pool_mutex_ held).
    void StartThread(Task task) {
        threads_.emplace_back();
        const auto self = std::prev(threads_.end());
        *self = std::thread([this, self, task] { PoolThread(self, task); });
    }

    // Gives a task to the idle thread that went idle last, or to a new one (pool_mutex_ held).
    // None once the connection stops.
    void Offer(Task task) {
        if (stopping_) return;
        if (idle_.empty()) {
            StartThread(task);
            return;
        }
        Slot* slot = idle_.back();
        idle_.pop_back();
        slot->task = task;
        slot->wake.notify_one();
    }

    void PoolThread(std::list<std::thread>::iterator self, Task task) {
        Slot slot;
        while (true) {
            if (!task.read) {
                RunLane(task.lane);
            } else if (Read() == ReadEnd::kEnded) {
                Finish(self);
                return;
            }
            std::unique_lock pool(pool_mutex_);
            if (stopping_) return;
            idle_.push_back(&slot);
            slot.wake.wait_for(pool, kIdleWorker, [&] { return slot.task || stopping_; });
            if (slot.task) {
                task = *slot.task;
                slot.task.reset();
                continue;
            }
            if (stopping_) return;  // Finish took the slot off the idle ones
            // Idle for long: the thread leaves its record to the reader to join.
            std::erase(idle_, &slot);
            retired_.push_back(std::move(*self));
            threads_.erase(self);
            return;
        }
    }

    // Reads and dispatches requests until the client has gone, or until a request that this
    // thread ran itself blocked (another thread reads from then on). Only the thread that holds
    // the reading role calls it.
    ReadEnd Read() {
        while (true) {
            JoinRetiredThreads();
            Message request;
            std::size_t consumed = 0;
            const DecodeResult result =
                win::host_link::DecodeFrame(frames_.unread(), &request, &consumed);
            if (result == DecodeResult::kDecoded) {
                frames_.Take(consumed);
                std::optional<std::uint32_t> idle_lane;
                if (!Dispatch(std::move(request), &idle_lane)) break;
                if (!idle_lane) continue;
                // Nothing else to read yet: the request runs here, with no thread woken.
                if (!frames_.WholeFrameUnread()) {
                    if (RunInline(*idle_lane)) return ReadEnd::kHandedOn;
                    continue;
                }
                std::lock_guard pool(pool_mutex_);
                Offer(Task{.lane = *idle_lane});
                continue;
            }
            if (result != DecodeResult::kIncomplete) break;  // a frame that is not sound
            if (!WaitForRoom() || !frames_.Receive(fd_)) break;
        }
        std::lock_guard pool(pool_mutex_);
        reading_over_ = true;
        return ReadEnd::kEnded;
    }

    // Runs the lane on the reading thread. When one of its requests is about to block (a wait on
    // the clock that would sleep, or a reply that does not fit the socket), another thread takes
    // the reading first: a pending read must not keep the client's CancelIo or close, or its
    // answer to a query-remove, from being read. True when that happened.
    // Every wait of the kernel and the drivers goes through the clock (KeWaitForSingleObject,
    // delays, the event hub's query-remove). What does not is short: a kernel or driver lock
    // held by another thread for a moment, and a write to the configuration store that waits out
    // another process's write (SQLite's busy wait, at most its 10 s busy time-out, and only when
    // two processes write the store at once); a cancellation sent meanwhile is read after it.
    bool RunInline(std::uint32_t lane) {
        qvx::ScopedBlockingHook hook([this] { HandReadingOn(); });
        RunLane(lane);
        return hook.fired();
    }

    // It takes pool_mutex_ only, under which no other lock is taken: the thread may hold a lock
    // of the kernel or of a driver here, inside its wait.
    void HandReadingOn() {
        std::lock_guard pool(pool_mutex_);
        if (!reading_over_) Offer(Task{.read = true});
    }

    // Runs the lane's requests until it is empty, then takes it off.
    void RunLane(std::uint32_t thread_id) {
        std::unique_lock held(mutex_);
        while (true) {
            const auto lane = lanes_.find(thread_id);
            if (lane->second.queue.empty()) {
                lanes_.erase(lane);
                return;
            }
            Queued next = std::move(lane->second.queue.front());
            lane->second.queue.pop_front();
            queued_bytes_ -= QueuedSize(next.request);
            drained_.notify_all();
            held.unlock();
            Send(Run(next.request, next.ticket));
            held.lock();
        }
    }

    // Waits while the requests read and not yet run are over their bound; false when the client
    // has gone (or the connection ends) meanwhile.
    bool WaitForRoom() {
        std::unique_lock held(mutex_);
        while (queued_bytes_ >= kMaxQueuedBytes) {
            if (drained_.wait_for(held, std::chrono::milliseconds(100),
                                  [&] { return queued_bytes_ < kMaxQueuedBytes; })) {
                break;
            }
            pollfd gone{fd_, POLLRDHUP, 0};
            if (::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                return false;
        }
        return true;
    }

    // False when the connection must end: a request out of place or for a device it does not
    // hold, or a refused hello.
    // idle_lane: set to the request's lane when it had nothing to run, and the caller then runs
    // it or gives it to a thread.
    bool Dispatch(Message request, std::optional<std::uint32_t>* idle_lane) {
        if (request.type == MessageType::kHello) {
            if (greeted_) return false;
            greeted_ = true;
            return Greet(request);
        }
        if (greeted_ && request.type == MessageType::kEventReply) {
            // An answer to one of our events (a query-remove's counts).
            if (services_.events != nullptr && client_ != 0)
                services_.events->Answer(client_, request.request_id, request.status);
            return true;
        }
        if (greeted_ && request.type == MessageType::kWindowAnswer) {
            // A window procedure's result for a message another program sent.
            if (services_.windows != nullptr && window_client_ != 0)
                services_.windows->Answer(window_client_, request.request_id, request.result);
            return true;
        }
        if (!greeted_ || win::host_link::IsReply(request.type) ||
            request.type == MessageType::kEvent || request.type == MessageType::kWindowDelivery) {
            return false;
        }
        std::unique_lock held(mutex_);
        const bool on_device =
            request.type != MessageType::kOpen && request.type != MessageType::kQuery &&
            request.type != MessageType::kSubscribe && request.type != MessageType::kWindow;
        if (on_device && !devices_.contains(request.device)) {
            // A request that crossed its handle's close on the way (another client thread closed
            // it) fails as on a closed handle; a number the client never held is a broken link.
            if (!closed_.contains(request.device)) return false;
            held.unlock();
            Message reply;
            reply.type = static_cast<MessageType>(static_cast<std::uint16_t>(request.type) + 1);
            reply.request_id = request.request_id;
            reply.thread_id = request.thread_id;
            reply.status = STATUS_INVALID_HANDLE;
            Send(reply);
            return true;
        }
        // Each client thread's requests run in a lane of their own, so a cancellation may run
        // before a request sent ahead of it from another thread: the tickets keep their order.
        const HANDLE handle = qvx::ToHandle(static_cast<std::uintptr_t>(request.device));
        std::uint64_t ticket = 0;
        if (request.type == MessageType::kCancel) {
            ticket = process_->CancelTicket(handle);
        } else if (on_device) {
            ticket = process_->RequestTicket(handle);
        }
        const std::uint32_t thread_id = request.thread_id;
        const auto found = lanes_.find(thread_id);
        if (found == lanes_.end() && lanes_.size() >= kMaxWorkers) return false;
        if (found == lanes_.end()) *idle_lane = thread_id;
        Lane& lane = lanes_[thread_id];
        queued_bytes_ += QueuedSize(request);
        lane.queue.push_back({std::move(request), ticket});
        return true;
    }

    static std::size_t QueuedSize(const Message& request) {
        return sizeof(Queued) + request.bytes.size() + request.name.size() * 2;
    }

    // Joins the threads that ended idle (only the reader calls it).
    void JoinRetiredThreads() {
        std::vector<std::thread> ending;
        {
            std::lock_guard pool(pool_mutex_);
            if (retired_.empty()) return;
            ending.swap(retired_);
        }
        for (std::thread& thread : ending)
            thread.join();
    }

    bool Greet(const Message& hello) {
        Message reply;
        reply.type = MessageType::kHelloReply;
        reply.request_id = hello.request_id;
        reply.thread_id = hello.thread_id;
        const bool spoken = hello.version == win::host_link::kProtocolVersion;
        if (spoken) {
            reply.text = flavour_name_;
        } else {
            reply.status = STATUS_NOT_SUPPORTED;
            reply.text = "qvxhost speaks protocol version " +
                         std::to_string(win::host_link::kProtocolVersion) + ", not version " +
                         std::to_string(hello.version) + "; use programs built with this qvxhost";
        }
        Send(reply);
        return spoken;
    }

    Message Run(const Message& request, std::uint64_t ticket) {
        Message reply;
        reply.type = static_cast<MessageType>(static_cast<std::uint16_t>(request.type) + 1);
        reply.request_id = request.request_id;
        reply.thread_id = request.thread_id;
        const HANDLE handle = qvx::ToHandle(static_cast<std::uintptr_t>(request.device));
        switch (request.type) {
            case MessageType::kOpen: {
                HANDLE opened = nullptr;
                reply.status =
                    process_->CreateFile(request.name, request.access, request.share, &opened);
                if (NT_SUCCESS(reply.status)) {
                    reply.device = qvx::HandleValue(opened);
                    std::lock_guard held(mutex_);
                    devices_.emplace(reply.device, request.name);
                }
                break;
            }
            case MessageType::kDeviceControl:
            case MessageType::kRead: {
                std::vector<std::uint8_t> out(request.length);
                const nt::IoResult result =
                    request.type == MessageType::kRead
                        ? process_->ReadFile(handle, out, ticket)
                        : process_->DeviceIoControl(handle, request.code, request.bytes, out,
                                                    ticket);
                reply.status = result.status;
                reply.information = static_cast<std::uint32_t>(result.information);
                if (!IsErrorStatus(result.status)) {
                    out.resize(std::min<std::size_t>(out.size(), result.information));
                    reply.bytes = std::move(out);
                }
                break;
            }
            case MessageType::kWrite: {
                const nt::IoResult result = process_->WriteFile(handle, request.bytes, ticket);
                reply.status = result.status;
                reply.information = static_cast<std::uint32_t>(result.information);
                break;
            }
            case MessageType::kClose: {
                {
                    std::lock_guard held(mutex_);
                    devices_.erase(request.device);
                    closed_.insert(request.device);
                }
                if (services_.events != nullptr && client_ != 0)
                    services_.events->UnwatchDevice(client_, request.device);
                reply.status = process_->CloseHandle(handle);
                break;
            }
            case MessageType::kCancel:
                reply.status = process_->CancelIo(handle, ticket);
                break;
            case MessageType::kQuery: {
                if (!services_.query) {
                    reply.status = STATUS_NOT_IMPLEMENTED;
                    break;
                }
                QueryAnswer answer = services_.query(
                    caller_, static_cast<win::host_link::QueryKind>(request.kind), request.bytes);
                reply.status = answer.status;
                reply.text = std::move(answer.text);
                reply.bytes = std::move(answer.bytes);
                break;
            }
            case MessageType::kSubscribe:
                reply.status = Subscribe(request);
                break;
            case MessageType::kWindow:
                // A send waits here for the receiver's answer: it holds up this client thread's
                // lane only.
                if (services_.windows == nullptr || window_client_ == 0) {
                    reply.status = STATUS_NOT_IMPLEMENTED;
                    break;
                }
                return RunWindowRequest(*services_.windows, window_client_, request);
            default:
                break;  // Dispatch passes only requests
        }
        return reply;
    }

    // kind with kEventDeviceHandle: the removal steps of the device (one the connection holds);
    // kind 0 with a device: ends that device's; otherwise (device 0) the kinds of the host's
    // events wanted, replacing the earlier ones (0: none).
    NTSTATUS Subscribe(const Message& request) {
        EventHub* hub = services_.events;
        if (hub == nullptr) return STATUS_NOT_IMPLEMENTED;
        constexpr std::uint32_t kBroadcastKinds = win::host_link::kEventDisplayChange |
                                                  win::host_link::kEventInterfaceArrival |
                                                  win::host_link::kEventInterfaceRemoval;
        std::u16string name;
        {
            std::lock_guard held(mutex_);
            if (request.device != 0) {
                const auto found = devices_.find(request.device);
                if (found == devices_.end()) return STATUS_INVALID_HANDLE;
                name = found->second;
            }
        }
        if ((request.kind & win::host_link::kEventDeviceHandle) != 0) {
            if (request.device == 0) return STATUS_INVALID_HANDLE;
            const nt::DevNode* node = NodeOfName(name);
            if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;  // no Plug and Play device
            hub->WatchDevice(client_, request.device, node);
            // A close on another client thread may have come in between: its unwatch then went
            // first, and this watch goes too.
            bool still_held = false;
            {
                std::lock_guard held(mutex_);
                still_held = devices_.contains(request.device);
            }
            if (!still_held) {
                hub->UnwatchDevice(client_, request.device);
                return STATUS_INVALID_HANDLE;
            }
            return STATUS_SUCCESS;
        }
        if (request.device != 0) {
            if (request.kind != 0) return STATUS_INVALID_PARAMETER;
            hub->UnwatchDevice(client_, request.device);
            return STATUS_SUCCESS;
        }
        if ((request.kind & ~kBroadcastKinds) != 0) return STATUS_INVALID_PARAMETER;
        hub->SetKinds(client_, request.kind);
        return STATUS_SUCCESS;
    }

    // The device node whose stack the name leads into; nullptr for a device of no node.
    const nt::DevNode* NodeOfName(const std::u16string& name) {
        NTSTATUS status = STATUS_SUCCESS;
        nt::DEVICE_OBJECT* device =
            kernel_.names().ReferenceDevice(nt::KernelNameOfUserPath(name), &status);
        if (device == nullptr) return nullptr;
        const nt::DevNode* node = nullptr;
        {
            std::lock_guard held(kernel_.device_mutex());
            nt::DEVICE_OBJECT* bottom = device;
            while (bottom->DeviceObjectExtension->attached_to != nullptr)
                bottom = bottom->DeviceObjectExtension->attached_to;
            node = bottom->DeviceObjectExtension->devnode;
        }
        nt::DereferenceDevice(device);
        return node;
    }

    // The hub's sender: events go out in order on a thread of their own, so that a program that
    // does not read holds up no publisher.
    void QueueEvent(Message event) {
        std::lock_guard held(mutex_);
        if (events_stopping_) return;
        if (events_.size() >= kMaxQueuedEvents) {
            End();  // a client that reads none of its events
            return;
        }
        events_.push_back(std::move(event));
        if (!event_sender_.joinable()) event_sender_ = std::thread([this] { SendEvents(); });
        events_queued_.notify_all();
    }

    void SendEvents() {
        std::unique_lock held(mutex_);
        while (true) {
            events_queued_.wait(held, [&] { return !events_.empty() || events_stopping_; });
            if (events_stopping_) return;
            Message event = std::move(events_.front());
            events_.pop_front();
            held.unlock();
            Send(event);
            held.lock();
        }
    }

    // A thread that would wait here (for the event sender's write, or on a client's full socket)
    // first lets its blocking hook hand the reading on.
    void Send(const Message& reply) {
        std::vector<std::uint8_t> frame;
        if (win::host_link::EncodeFrame(reply, &frame) != win::host_link::EncodeResult::kEncoded) {
            End();
            return;
        }
        std::unique_lock writing(write_mutex_, std::try_to_lock);
        if (!writing.owns_lock()) {
            qvx::ScopedBlockingHook::Fire();
            writing.lock();
        }
        std::span<const std::uint8_t> left(frame);
        while (!left.empty()) {
            const ssize_t sent = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                left = left.subspan(static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                qvx::ScopedBlockingHook::Fire();
                if (!WriteAll(fd_, left)) End();
                return;
            } else {
                End();
                return;
            }
        }
    }

    // The client process has gone: its handles are closed first, which ends its sessions and
    // cancels its pending requests, so that the threads blocked in them return; then the other
    // threads are stopped and the process goes. Runs on the thread that read last (self).
    void Finish(std::list<std::thread>::iterator self) {
        End();
        // A request that reaches its driver after the cleanup below would wait there for ever:
        // the process's requests are cancelled now, and later ones never reach a driver.
        process_->Exit();
        // Its windows go before its handles close: a send waiting for one of them fails now, and
        // so does one of its own that waits for another program.
        if (services_.windows != nullptr && window_client_ != 0)
            services_.windows->Leave(window_client_);
        std::map<std::uint64_t, std::u16string> open;
        {
            std::lock_guard held(mutex_);
            open.swap(devices_);
        }
        for (const auto& [device, name] : open)
            process_->CloseHandle(qvx::ToHandle(static_cast<std::uintptr_t>(device)));
        // Then its subscriptions end: a removal that waits for its answer goes on, and finds its
        // files closed.
        if (services_.events != nullptr && client_ != 0) services_.events->Leave(client_);
        {
            std::lock_guard held(mutex_);
            events_stopping_ = true;
            events_queued_.notify_all();
        }
        if (event_sender_.joinable()) event_sender_.join();
        std::vector<std::thread> others;
        {
            std::lock_guard pool(pool_mutex_);
            stopping_ = true;
            for (Slot* slot : idle_)
                slot->wake.notify_one();
            idle_.clear();
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (it == self) {
                    ++it;
                    continue;
                }
                others.push_back(std::move(*it));
                it = threads_.erase(it);
            }
            for (std::thread& thread : retired_)
                others.push_back(std::move(thread));
            retired_.clear();
        }
        for (std::thread& thread : others)
            thread.join();
        process_.reset();  // closes what a lane opened meanwhile
        if (report_) {
            report_("client process " + std::to_string(caller_.pid) + " left; " +
                    std::to_string(open.size()) + " device handle(s) closed");
        }
        std::lock_guard pool(pool_mutex_);
        ended_.store(true);
        ended_changed_.notify_all();
    }

    nt::Kernel& kernel_;
    const int fd_;
    const std::string flavour_name_;
    const Report& report_;            // the server's, which outlives its connections
    const SocketServices& services_;  // the server's too
    Caller caller_;
    std::unique_ptr<nt::UserProcess> process_;  // set before the reader starts; reset by it last
    std::mutex write_mutex_;                    // a reply is written whole under it
    std::mutex mutex_;
    std::condition_variable drained_;                  // queued_bytes_ fell
    std::map<std::uint64_t, std::u16string> devices_;  // by number, the name opened; mutex_
    std::set<std::uint64_t> closed_;                   // numbers closed; mutex_
    std::map<std::uint32_t, Lane> lanes_;              // by client thread id; mutex_
    std::size_t queued_bytes_ = 0;                     // guarded by mutex_
    int client_ = 0;  // the connection's number at the event hub; set before the reader starts
    int window_client_ = 0;         // its number at the window broker; set before the reader starts
    std::deque<Message> events_;    // to send; guarded by mutex_
    bool events_stopping_ = false;  // guarded by mutex_
    std::condition_variable events_queued_;
    std::thread event_sender_;  // started by the first event; joined by Finish
    // The reading role's own: what was read and not yet decoded, and whether the client has said
    // hello.
    win::host_link::FrameReader frames_;
    bool greeted_ = false;
    // The threads. pool_mutex_ is taken after any other lock, and no lock is taken under it.
    std::mutex pool_mutex_;
    std::list<std::thread> threads_;    // each thread's own record; pool_mutex_
    std::vector<Slot*> idle_;           // the idle threads, the latest last; pool_mutex_
    std::vector<std::thread> retired_;  // threads that ended idle, to join; pool_mutex_
    bool reading_over_ = false;         // nobody reads any more; pool_mutex_
    bool stopping_ = false;             // Finish stops the threads; pool_mutex_
    std::atomic<bool> ended_{false};    // set under pool_mutex_
    std::condition_variable ended_changed_;
};

bool SocketServer::AnotherHostAt(const std::filesystem::path& socket_path) {
    sockaddr_un address;
    return AddressOf(socket_path, &address) && SomeoneListens(address);
}

SocketServer::StartResult SocketServer::Start(nt::Kernel& kernel, const reg::Store& store,
                                              std::string flavour_name,
                                              const std::filesystem::path& socket_path,
                                              Report report, SocketServices services,
                                              std::unique_ptr<SocketServer>* server,
                                              std::string* message) {
    // The group that may connect: its members reach the socket through the folder (search only)
    // and may read and write the socket itself.
    gid_t group_id = static_cast<gid_t>(-1);
    if (services.group) {
        const struct group* entry = ::getgrnam(services.group->c_str());
        if (entry == nullptr) {
            *message = "the socket group \"" + *services.group + "\" does not exist";
            return StartResult::kNoSocket;
        }
        group_id = entry->gr_gid;
    }
    const std::filesystem::path folder = socket_path.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        if (!std::filesystem::create_directories(folder, error) ||
            ::chmod(folder.c_str(), services.group ? 0710 : 0700) != 0 ||
            (services.group && ::chown(folder.c_str(), static_cast<uid_t>(-1), group_id) != 0)) {
            *message = "cannot make the runtime folder " + folder.string() + ": " +
                       (error ? error.message() : std::strerror(errno));
            return StartResult::kNoFolder;
        }
    }
    // The folder must be this user's and writable by nobody else: whoever may write it could put
    // a socket of their own in the host's place (the fallback under /tmp is open to everyone).
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        *message = "the runtime folder " + folder.string() + " is not a private folder of this " +
                   "user (mode " + mode + ", owner " + std::to_string(info.st_uid) +
                   "); give qvxhost another QVX_RUNTIME_DIR";
        return StartResult::kNoFolder;
    }
    sockaddr_un address;
    if (!AddressOf(socket_path, &address)) {
        *message = "the socket path " + socket_path.string() + " is too long";
        return StartResult::kNoSocket;
    }
    if (SomeoneListens(address)) {
        *message = "another qvxhost is running on " + socket_path.string() +
                   "; stop it, or give this one another QVX_RUNTIME_DIR";
        return StartResult::kAnotherHost;
    }
    ::unlink(address.sun_path);  // a stale socket file of a host that died
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int wake[2] = {-1, -1};
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (services.group && ::chown(address.sun_path, static_cast<uid_t>(-1), group_id) != 0) ||
        ::chmod(address.sun_path, services.group ? 0660 : 0600) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(wake, O_CLOEXEC) != 0) {
        *message = "cannot listen on " + socket_path.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return StartResult::kNoSocket;
    }
    server->reset(new SocketServer(kernel, store, std::move(flavour_name), socket_path,
                                   std::move(report), std::move(services), fd, wake[0], wake[1]));
    // Accepting starts once the caller holds the server, which its query handler may ask.
    SocketServer* started = server->get();
    started->acceptor_ = std::thread([started] { started->Accept(); });
    return StartResult::kListening;
}

SocketServer::SocketServer(nt::Kernel& kernel, const reg::Store& store, std::string flavour_name,
                           std::filesystem::path socket_path, Report report,
                           SocketServices services, int listen_fd, int wake_read, int wake_write)
    : kernel_(kernel),
      store_(store),
      flavour_name_(std::move(flavour_name)),
      socket_path_(std::move(socket_path)),
      report_(std::move(report)),
      services_(std::move(services)),
      listen_fd_(listen_fd),
      wake_read_(wake_read),
      wake_write_(wake_write) {
    // The kernel's interface changes and removals reach the clients that subscribe.
    if (services_.events != nullptr) services_.events->Attach(kernel_);
}

SocketServer::~SocketServer() {
    Stop();
}

void SocketServer::Stop() {
    {
        std::lock_guard held(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    if (services_.events != nullptr) services_.events->Detach();
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_write_, &wake, 1);
    acceptor_.join();
    std::list<std::unique_ptr<Connection>> ending;
    {
        std::lock_guard held(mutex_);
        ending.swap(connections_);
    }
    ending.clear();  // each ends and waits for its threads
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    ::close(wake_read_);
    ::close(wake_write_);
}

std::vector<Holder> SocketServer::Holders() {
    std::vector<Holder> holders;
    std::lock_guard held(mutex_);
    for (const auto& connection : connections_) {
        if (!connection->ended()) holders.push_back(connection->Holding());
    }
    return holders;
}

void SocketServer::Accept() {
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: the connection stays queued, so wait a moment (or
            // for Stop) rather than spin on it.
            if (errno != EINTR && errno != ECONNABORTED) {
                pollfd wait_for_stop{wake_read_, POLLIN, 0};
                if (::poll(&wait_for_stop, 1, 100) > 0) return;
            }
            continue;
        }
        auto connection =
            std::make_unique<Connection>(kernel_, store_, flavour_name_, report_, services_, fd);
        std::list<std::unique_ptr<Connection>> ended;
        std::lock_guard held(mutex_);
        // Connections that have ended are let go here, outside no thread of theirs.
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if ((*it)->ended()) ended.splice(ended.end(), connections_, it);
            it = next;
        }
        connections_.push_back(std::move(connection));
    }
}

}  // namespace qvx::host
