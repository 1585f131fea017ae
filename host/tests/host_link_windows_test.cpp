// The host link's calls that do not wait, and the messages to a program's windows: a client link
// (ConnectToHostAt) against a host played by the test on a socket of its own, frame by frame.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32/host_connection.h"
#include "platform/win32/host_protocol.h"

namespace qvx::host::testing {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;

// The host's end: one connection, read and written a frame at a time.
class FakeHost {
  public:
    FakeHost() {
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("link_windows_" + std::to_string(getpid()) + ".sock");
        std::filesystem::remove(path_);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_, 1), 0);
    }
    ~FakeHost() {
        CloseClient();
        ::close(listen_);
        std::filesystem::remove(path_);
    }

    // Connects a link, answering its hello on a thread of the test.
    std::shared_ptr<win::HostLink> Connect() {
        std::thread greeter([&] {
            client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            const std::optional<Message> hello = Next();
            if (!hello || hello->type != MessageType::kHello) return;
            Message reply;
            reply.type = MessageType::kHelloReply;
            reply.request_id = hello->request_id;
            reply.text = "win2000";
            Write(reply);
        });
        std::shared_ptr<win::DeviceGateway> gateway;
        std::string message;
        EXPECT_EQ(win::ConnectToHostAt(path_, &gateway, &message), ERROR_SUCCESS) << message;
        greeter.join();
        return std::dynamic_pointer_cast<win::HostLink>(gateway);
    }

    std::optional<Message> Next() {
        while (true) {
            Message message;
            std::size_t used = 0;
            if (win::host_link::DecodeFrame(buffer_, &message, &used) ==
                win::host_link::DecodeResult::kDecoded) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
                return message;
            }
            std::uint8_t chunk[4096];
            const ssize_t got = ::recv(client_, chunk, sizeof chunk, 0);
            if (got <= 0) return std::nullopt;
            buffer_.insert(buffer_.end(), chunk, chunk + got);
        }
    }
    void Write(const Message& message) {
        std::vector<std::uint8_t> frame;
        ASSERT_EQ(win::host_link::EncodeFrame(message, &frame),
                  win::host_link::EncodeResult::kEncoded);
        ASSERT_TRUE(win::host_link::WriteAll(client_, frame));
    }
    void CloseClient() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

  private:
    std::filesystem::path path_;
    int listen_ = -1;
    int client_ = -1;
    std::vector<std::uint8_t> buffer_;
};

// What a completion or a handler hands over from the link's threads.
template <class T>
class Mailbox {
  public:
    void Put(T value) {
        {
            std::lock_guard held(mutex_);
            values_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    // Waits for the n-th value (0-based); real threads, so a condition variable, not the clock.
    T Take(std::size_t n) {
        std::unique_lock held(mutex_);
        changed_.wait(held, [&] { return values_.size() > n; });
        return values_[n];
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

Message WindowList() {
    Message request;
    request.type = MessageType::kWindow;
    request.kind = static_cast<std::uint32_t>(win::host_link::WindowRequest::kList);
    return request;
}

TEST(HostLinkWindows, CallAsyncGetsItsReplyThenNothingOnceTheLinkIsLost) {
    FakeHost host;
    auto link = host.Connect();
    ASSERT_NE(link, nullptr);
    Mailbox<std::optional<Message>> replies;
    auto done = [&](std::optional<Message> reply) { replies.Put(std::move(reply)); };

    link->CallAsync(WindowList(), done);
    const std::optional<Message> request = host.Next();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->type, MessageType::kWindow);
    Message reply;
    reply.type = MessageType::kWindowReply;
    reply.request_id = request->request_id;
    reply.result = 77;
    host.Write(reply);
    const std::optional<Message> first = replies.Take(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->result, 77);

    // The host goes with a call out: its completion hears nothing.
    link->CallAsync(WindowList(), done);
    ASSERT_TRUE(host.Next().has_value());
    host.CloseClient();
    EXPECT_FALSE(replies.Take(1).has_value());
    // And a call made after that completes at once, with nothing.
    link->CallAsync(WindowList(), done);
    EXPECT_FALSE(replies.Take(2).has_value());
}

TEST(HostLinkWindows, DeliveriesReachTheHandlerInOrderAndSentOnesAreAnswered) {
    FakeHost host;
    auto link = host.Connect();
    ASSERT_NE(link, nullptr);
    Mailbox<Message> seen;
    link->SetWindowHandler([&](const Message& delivery) {
        seen.Put(delivery);
        if (delivery.request_id != 0)
            link->AnswerWindow(delivery.request_id, static_cast<std::int64_t>(delivery.wparam) + 1);
    });
    Message posted;
    posted.type = MessageType::kWindowDelivery;
    posted.request_id = 0;  // posted: no answer
    posted.window = 0x01000000;
    posted.message = 0x007E;
    posted.wparam = 16;
    host.Write(posted);
    Message sent = posted;
    sent.request_id = 5;
    sent.message = 1125;
    sent.wparam = 9;
    host.Write(sent);

    EXPECT_EQ(seen.Take(0).message, 0x007Eu);
    EXPECT_EQ(seen.Take(1).message, 1125u);
    const std::optional<Message> answer = host.Next();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->type, MessageType::kWindowAnswer);
    EXPECT_EQ(answer->request_id, 5u);
    EXPECT_EQ(answer->result, 10);

    // With no handler, a sent message is answered 0 at once, so that its sender does not wait.
    link->SetWindowHandler({});
    sent.request_id = 6;
    host.Write(sent);
    const std::optional<Message> unhandled = host.Next();
    ASSERT_TRUE(unhandled.has_value());
    EXPECT_EQ(unhandled->type, MessageType::kWindowAnswer);
    EXPECT_EQ(unhandled->request_id, 6u);
    EXPECT_EQ(unhandled->result, 0);
}

}  // namespace
}  // namespace qvx::host::testing
