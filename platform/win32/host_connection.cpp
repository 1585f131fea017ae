// The client's end of the host link: one socket per process. A thread that waits for its reply
// reads the socket itself while no other thread does (the reading role), handing every frame it
// decodes to its waiter; once an event handler is set, a reader thread of the link's own takes
// the role too, so that events come while no call waits. One more thread runs the host's events
// through the event handler, in order, and answers each. Replies to calls made without waiting
// (CallAsync) and messages to the program's windows are handed on by the thread that read them.
#include "platform/win32/host_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/win32/flavour.h"
#include "platform/win32/host_protocol.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"

namespace win {
namespace {

using host_link::IsErrorStatus;
using host_link::Message;
using host_link::MessageType;
using host_link::WriteAll;

// Set on the event thread when the link's last reference went in a handler there, so that the
// thread touches nothing of the link after.
thread_local bool link_ended_on_this_thread = false;

class SocketGateway : public HostLink, public std::enable_shared_from_this<SocketGateway> {
  public:
    explicit SocketGateway(int fd) : fd_(fd), event_runner_([this] { RunEvents(); }) {}
    ~SocketGateway() override {
        ::shutdown(fd_, SHUT_RDWR);
        {
            // No call is under way (each holds the link), so the role is free or the reader
            // thread's, whose recv ends now.
            std::unique_lock held(mutex_);
            Lose();
            FailUnanswered(held);
        }
        if (reader_.joinable()) reader_.join();  // the link is lost now: a handler's calls return
        {
            std::lock_guard held(mutex_);
            closing_ = true;
            event_queued_.notify_all();
        }
        // The last reference may go on the event thread itself (a handler that dropped it).
        if (event_runner_.get_id() == std::this_thread::get_id()) {
            link_ended_on_this_thread = true;
            event_runner_.detach();
        } else {
            event_runner_.join();
        }
        ::close(fd_);
    }

    std::optional<Message> Call(Message request) override {
        Pending pending;
        request.request_id = next_request_id_.fetch_add(1);
        request.thread_id = GetCurrentThreadId();
        std::vector<std::uint8_t> frame;
        if (host_link::EncodeFrame(request, &frame) != host_link::EncodeResult::kEncoded) {
            return std::nullopt;
        }
        std::unique_lock held(mutex_);
        if (lost_) return std::nullopt;
        pending_[request.request_id] = &pending;
        held.unlock();
        bool sent = false;
        {
            std::lock_guard writing(write_mutex_);
            sent = WriteAll(fd_, frame);
        }
        if (sent) RequestSent();
        held.lock();
        if (!sent) {
            Lose();
            FailUnanswered(held);
        }
        // The reply comes through whichever thread reads: this one while nobody else does.
        while (!pending.reply.has_value() && !lost_) {
            if (reading_) {
                replied_.wait(held);
                continue;
            }
            ReadAsRole(held);
        }
        pending_.erase(request.request_id);
        return std::move(pending.reply);
    }

    void CallAsync(Message request, Done done) override {
        request.request_id = next_request_id_.fetch_add(1);
        request.thread_id = GetCurrentThreadId();
        std::vector<std::uint8_t> frame;
        if (host_link::EncodeFrame(request, &frame) != host_link::EncodeResult::kEncoded) {
            done(std::nullopt);
            return;
        }
        std::unique_lock held(mutex_);
        if (lost_) {
            held.unlock();
            done(std::nullopt);
            return;
        }
        // Registered before the frame goes, so that its reply finds it.
        unanswered_[request.request_id] = std::move(done);
        StartReader();
        held.unlock();
        bool sent = false;
        {
            std::lock_guard writing(write_mutex_);
            sent = WriteAll(fd_, frame);
        }
        if (sent) return;
        held.lock();
        Lose();
        FailUnanswered(held);
    }

    void SetWindowHandler(WindowHandler handler) override {
        std::lock_guard held(mutex_);
        window_handler_ = handler ? std::make_shared<WindowHandler>(std::move(handler)) : nullptr;
        if (window_handler_ != nullptr) StartReader();
    }

    void AnswerWindow(std::uint32_t number, std::int64_t result) override {
        Message answer;
        answer.type = MessageType::kWindowAnswer;
        answer.request_id = number;
        answer.result = result;
        std::vector<std::uint8_t> frame;
        if (host_link::EncodeFrame(answer, &frame) != host_link::EncodeResult::kEncoded) return;
        std::lock_guard writing(write_mutex_);
        WriteAll(fd_, frame);
    }

    NTSTATUS Open(std::u16string_view name, ACCESS_MASK access, ULONG share,
                  std::uint64_t* device) override {
        Message request;
        request.type = MessageType::kOpen;
        request.name = std::u16string(name);
        request.access = access;
        request.share = share;
        const std::optional<Message> reply = Call(std::move(request));
        if (!reply) return STATUS_DEVICE_NOT_CONNECTED;
        if (NT_SUCCESS(reply->status)) *device = reply->device;
        return reply->status;
    }

    Result DeviceControl(std::uint64_t device, ULONG code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output) override {
        if (output.size() > host_link::kMaxTransferSize ||
            input.size() > host_link::kMaxTransferSize) {
            return {STATUS_INVALID_PARAMETER, 0};
        }
        Message request;
        request.type = MessageType::kDeviceControl;
        request.device = device;
        request.code = code;
        request.length = static_cast<std::uint32_t>(output.size());
        request.bytes.assign(input.begin(), input.end());
        return Transfer(std::move(request), output);
    }

    Result Read(std::uint64_t device, std::span<std::uint8_t> buffer) override {
        if (buffer.size() > host_link::kMaxTransferSize) return {STATUS_INVALID_PARAMETER, 0};
        Message request;
        request.type = MessageType::kRead;
        request.device = device;
        request.length = static_cast<std::uint32_t>(buffer.size());
        return Transfer(std::move(request), buffer);
    }

    Result Write(std::uint64_t device, std::span<const std::uint8_t> data) override {
        if (data.size() > host_link::kMaxTransferSize) return {STATUS_INVALID_PARAMETER, 0};
        Message request;
        request.type = MessageType::kWrite;
        request.device = device;
        request.bytes.assign(data.begin(), data.end());
        const std::optional<Message> reply = Call(std::move(request));
        if (!reply) return {STATUS_DEVICE_NOT_CONNECTED, 0};
        return {reply->status, reply->information};
    }

    NTSTATUS Close(std::uint64_t device) override {
        Message request;
        request.type = MessageType::kClose;
        request.device = device;
        const std::optional<Message> reply = Call(std::move(request));
        return reply ? reply->status : STATUS_DEVICE_NOT_CONNECTED;
    }

    NTSTATUS Cancel(std::uint64_t device) override {
        Message request;
        request.type = MessageType::kCancel;
        request.device = device;
        const std::optional<Message> reply = Call(std::move(request));
        return reply ? reply->status : STATUS_DEVICE_NOT_CONNECTED;
    }

    // Waits for a handler that is running on another thread, so that what the old handler uses
    // may go once this returns. The first handler starts the link's reader thread: events may
    // come from then on while no call waits for a reply.
    void SetEventHandler(EventHandler handler) override {
        std::unique_lock held(mutex_);
        handler_done_.wait(held, [&] {
            return !handler_running_ || event_runner_.get_id() == std::this_thread::get_id();
        });
        const bool first = handler != nullptr;
        event_handler_ = std::move(handler);
        if (first) StartReader();
    }

  private:
    struct Pending {
        std::optional<Message> reply;  // guarded by mutex_
    };

    Result Transfer(Message request, std::span<std::uint8_t> out) {
        const std::optional<Message> reply = Call(std::move(request));
        if (!reply) return {STATUS_DEVICE_NOT_CONNECTED, 0};
        if (!IsErrorStatus(reply->status)) {
            std::copy_n(reply->bytes.begin(), std::min(reply->bytes.size(), out.size()),
                        out.begin());
        }
        // Never more than the caller's buffer holds, whatever the reply says.
        return {reply->status,
                static_cast<std::uint32_t>(std::min<std::size_t>(reply->information, out.size()))};
    }

    // Starts the link's reader thread once (mutex_ held).
    void StartReader() {
        if (!reader_.joinable() && !lost_) reader_ = std::thread([this] { ReadEvents(); });
    }

    // The calls made without waiting that the lost link leaves unanswered hear so, with no lock
    // held (mutex_ held on entry and on return).
    void FailUnanswered(std::unique_lock<std::mutex>& held) {
        if (unanswered_.empty()) return;
        std::map<std::uint32_t, Done> failed;
        failed.swap(unanswered_);
        held.unlock();
        for (auto& [id, done] : failed)
            done(std::nullopt);
        held.lock();
    }

    // Called with mutex_ held.
    void Lose() {
        lost_ = true;
        replied_.notify_all();
    }

    // Takes the reading role (free; mutex_ held), reads once and hands the role back, waking the
    // waiters: each finds its reply, or one of them reads next.
    void ReadAsRole(std::unique_lock<std::mutex>& held) {
        reading_ = true;
        held.unlock();
        const bool sound = ReadOnce();
        held.lock();
        reading_ = false;
        if (!sound) Lose();
        replied_.notify_all();
        if (lost_) FailUnanswered(held);
    }

    // One recv, then every whole frame it completed goes to its waiter or the event queue. False
    // when the link is lost or broken. Only the holder of the reading role calls it.
    bool ReadOnce() {
        if (!frames_.Receive(fd_)) return false;
        while (true) {
            Message reply;
            std::size_t consumed = 0;
            const host_link::DecodeResult result =
                host_link::DecodeFrame(frames_.unread(), &reply, &consumed);
            if (result == host_link::DecodeResult::kIncomplete) return true;
            if (result != host_link::DecodeResult::kDecoded) return false;
            frames_.Take(consumed);
            std::function<void()> hand_on;
            if (!Deliver(std::move(reply), &hand_on)) return false;
            if (hand_on) hand_on();  // a reply to a call made without waiting, or a delivery
        }
    }

    // The link's reader thread, once a handler is set: it takes the reading role whenever it is
    // free, so that events come while no call waits, until the link is lost.
    void ReadEvents() {
        std::unique_lock held(mutex_);
        while (!lost_) {
            if (reading_) {
                replied_.wait(held);
                continue;
            }
            ReadAsRole(held);
        }
    }

    // False for a reply that answers no request of ours: the link is broken. The reply's waiter
    // wakes when the reader hands the role back. *hand_on: what the reading thread runs next with
    // no lock held (the completion of a call made without waiting, a window delivery).
    bool Deliver(Message reply, std::function<void()>* hand_on) {
        std::lock_guard held(mutex_);
        if (reply.type == MessageType::kEvent) {
            events_.push_back(std::move(reply));
            event_queued_.notify_all();
            return true;
        }
        if (reply.type == MessageType::kWindowDelivery) {
            std::shared_ptr<WindowHandler> handler = window_handler_;
            if (handler != nullptr) {
                *hand_on = [handler, delivery = std::move(reply)] { (*handler)(delivery); };
            } else if (reply.request_id != 0) {
                *hand_on = [this, number = reply.request_id] { AnswerWindow(number, 0); };
            }
            return true;
        }
        if (const auto unanswered = unanswered_.find(reply.request_id);
            unanswered != unanswered_.end() && host_link::IsReply(reply.type)) {
            *hand_on = [done = std::move(unanswered->second), answer = std::move(reply)]() mutable {
                done(std::move(answer));
            };
            unanswered_.erase(unanswered);
            return true;
        }
        const auto waiting = pending_.find(reply.request_id);
        if (!host_link::IsReply(reply.type) || waiting == pending_.end()) return false;
        waiting->second->reply = std::move(reply);
        return true;
    }

    // The host's events, one at a time: the handler runs with no lock held (it may call the host)
    // and its result goes back as the event's reply.
    void RunEvents() {
        std::unique_lock held(mutex_);
        while (true) {
            event_queued_.wait(held, [&] { return !events_.empty() || closing_; });
            if (closing_) return;
            // The link stays while its handler runs, even if the process lets it go meanwhile.
            std::shared_ptr<SocketGateway> self = weak_from_this().lock();
            if (self == nullptr) return;  // going: its destructor ends this thread
            const Message event = std::move(events_.front());
            events_.pop_front();
            const EventHandler handler = event_handler_;
            handler_running_ = true;
            held.unlock();
            Message answer;
            answer.type = MessageType::kEventReply;
            answer.request_id = event.request_id;
            answer.thread_id = 0;
            answer.status = handler ? handler(event) : STATUS_SUCCESS;
            std::vector<std::uint8_t> frame;
            if (host_link::EncodeFrame(answer, &frame) == host_link::EncodeResult::kEncoded) {
                std::lock_guard writing(write_mutex_);
                WriteAll(fd_, frame);
            }
            held.lock();
            handler_running_ = false;
            handler_done_.notify_all();
            held.unlock();
            self.reset();  // when it was the last reference, the link has gone now
            if (link_ended_on_this_thread) return;
            held.lock();
        }
    }

    const int fd_;
    std::atomic<std::uint32_t> next_request_id_{1};
    std::mutex write_mutex_;  // a frame is written whole under it
    std::mutex mutex_;
    std::condition_variable replied_;  // a reply came, the role is free, or the link is lost
    std::map<std::uint32_t, Pending*> pending_;      // guarded by mutex_
    std::map<std::uint32_t, Done> unanswered_;       // calls made without waiting; mutex_
    std::shared_ptr<WindowHandler> window_handler_;  // guarded by mutex_
    bool lost_ = false;                              // guarded by mutex_
    bool reading_ = false;  // a thread holds the reading role; guarded by mutex_
    // What was read and not yet decoded: the reading role's holder's alone.
    host_link::FrameReader frames_;
    EventHandler event_handler_;  // guarded by mutex_
    std::deque<Message> events_;  // to run; guarded by mutex_
    std::condition_variable event_queued_;
    bool closing_ = false;          // guarded by mutex_
    bool handler_running_ = false;  // guarded by mutex_
    std::condition_variable handler_done_;
    std::thread event_runner_;
    std::thread reader_;  // started by the first event handler; guarded by mutex_ until then
};

std::string NotRunning(const std::filesystem::path& path) {
    return "no qvxhost is running (no socket at " + path.string() + ")";
}

}  // namespace

std::filesystem::path HostRuntimeDirectory() {
    if (const char* dir = std::getenv("QVX_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir) / "qvx";
    }
    return "/tmp/qvx-" + std::to_string(::getuid());
}

std::filesystem::path HostSocketPath() {
    return HostRuntimeDirectory() / kHostSocketName;
}

std::shared_ptr<HostLink> CurrentHostLink(DWORD* error, std::string* message) {
    DWORD failure = ERROR_SUCCESS;
    std::string text;
    std::shared_ptr<DeviceGateway> gateway = Process::Current().device_gateway(&failure, &text);
    auto link = std::dynamic_pointer_cast<HostLink>(gateway);
    if (gateway != nullptr && link == nullptr) {
        failure = ERROR_NOT_SUPPORTED;
        text = "this process's devices are an in-process kernel's, not a host's";
    }
    if (error != nullptr) *error = failure;
    if (message != nullptr) *message = std::move(text);
    return link;
}

DWORD ConnectToHost(std::shared_ptr<DeviceGateway>* gateway, std::string* message) {
    return ConnectToHostAt(HostSocketPath(), gateway, message);
}

DWORD ConnectToHostAt(const std::filesystem::path& socket_path,
                      std::shared_ptr<DeviceGateway>* gateway, std::string* message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    if (path.size() >= sizeof address.sun_path) {
        *message = "the host's socket path is too long: " + path;
        return ERROR_FILE_NOT_FOUND;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *message = std::string("no socket for the host link: ") + std::strerror(errno);
        return ERROR_FILE_NOT_FOUND;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        *message = NotRunning(socket_path);
        return ERROR_FILE_NOT_FOUND;
    }
    auto link = std::make_shared<SocketGateway>(fd);
    Message hello;
    hello.type = MessageType::kHello;
    hello.pid = static_cast<std::uint32_t>(::getpid());
    const std::optional<Message> reply = link->Call(std::move(hello));
    if (!reply || reply->type != MessageType::kHelloReply) {
        *message = "qvxhost closed the connection at " + path + " without a greeting";
        return ERROR_FILE_NOT_FOUND;
    }
    if (!NT_SUCCESS(reply->status)) {
        *message = reply->text;
        return ERROR_NOT_SUPPORTED;
    }
    if (Process* process = Process::CurrentOrNull()) {
        if (const std::optional<Flavour> flavour = ParseFlavour(reply->text))
            process->set_flavour(*flavour);
    }
    *gateway = std::move(link);
    return ERROR_SUCCESS;
}

}  // namespace win
