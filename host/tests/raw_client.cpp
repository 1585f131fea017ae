// The raw-frame client of the host's socket tests.
#include "host/tests/raw_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "host/tests/program_under_test.h"

namespace qvx::host::testing {

RawClient::RawClient(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::SendBytes(const std::vector<std::uint8_t>& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

bool RawClient::Send(win::host_link::Message message) {
    message.request_id = ++request_id_;
    message.thread_id = 4;
    std::vector<std::uint8_t> frame;
    win::host_link::EncodeFrame(message, &frame);
    return SendBytes(frame);
}

std::optional<win::host_link::Message> RawClient::Next() {
    while (true) {
        win::host_link::Message message;
        std::size_t consumed = 0;
        if (win::host_link::DecodeFrame(buffer_, &message, &consumed) ==
            win::host_link::DecodeResult::kDecoded) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(consumed));
            return message;
        }
        if (!Fill()) return std::nullopt;
    }
}

std::optional<win::host_link::Message> RawClient::Call(win::host_link::Message request) {
    if (!Send(std::move(request))) return std::nullopt;
    return Next();
}

bool RawClient::ClosedByHost() {
    while (Fill()) {
    }
    return eof_;
}

bool RawClient::Fill() {
    if (fd_ < 0) return false;
    pollfd poll_fd{fd_, POLLIN, 0};
    const int waited =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kGenerous).count());
    if (::poll(&poll_fd, 1, waited) <= 0) return false;
    std::uint8_t chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
        eof_ = got == 0;
        return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + got);
    return true;
}

}  // namespace qvx::host::testing
