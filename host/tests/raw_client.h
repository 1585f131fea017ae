// A client of qvxhost's socket that writes frames of its own making and reads what the host
// sends one frame at a time, without threads (it also runs in a forked child). Every read is
// bounded by a generous deadline that only a hang reaches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/win32/host_protocol.h"

namespace qvx::host::testing {

class RawClient {
  public:
    explicit RawClient(const std::filesystem::path& socket);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void Close();

    bool SendBytes(const std::vector<std::uint8_t>& bytes);
    // Sends the message with the next request id, as client thread 4.
    bool Send(win::host_link::Message message);
    // The next frame from the host; nothing when the host closes the connection first.
    std::optional<win::host_link::Message> Next();
    // Send, then Next: the reply when nothing else comes between.
    std::optional<win::host_link::Message> Call(win::host_link::Message request);
    // True once the host has closed the connection (end of stream).
    bool ClosedByHost();

  private:
    bool Fill();

    int fd_ = -1;
    std::uint32_t request_id_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool eof_ = false;
};

}  // namespace qvx::host::testing
