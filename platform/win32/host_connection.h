// A user program's link to qvxhost: where the host's socket is, and the device gateway that
// sends a process's device calls over it when no in-process kernel was given to the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/device_gateway.h"
#include "platform/win32/host_protocol.h"
#include "platform/win32/win_types.h"

namespace win {

// The connection to the host: the device gateway of a process without a kernel of its own, and
// the requests that concern no device (queries, subscriptions), and the host's events.
class HostLink : public DeviceGateway {
  public:
    // Sends a request (its request and thread ids are filled in here) and waits for its reply;
    // nothing once the connection is lost.
    virtual std::optional<host_link::Message> Call(host_link::Message request) = 0;
    // Receives the host's events (kEvent messages), one at a time in the order sent, on a thread
    // of the link's own, so that a handler may call the host itself (close a handle on a
    // query-remove). Its result answers the event. Events that come while no handler is set
    // are answered with STATUS_SUCCESS.
    using EventHandler = std::function<NTSTATUS(const host_link::Message& event)>;
    virtual void SetEventHandler(EventHandler handler) = 0;

    // Sends a request and returns at once; `done` gets its reply, or nothing once the connection
    // is lost. It runs on whichever thread read the reply (or on the caller's, when the link is
    // lost already) and must not block: it may not wait for another reply of the link. Replies
    // are read while the call is out: the link keeps a reader of its own from the first one.
    // By default (a link without a reader of its own) the call is made at once.
    using Done = std::function<void(std::optional<host_link::Message> reply)>;
    virtual void CallAsync(host_link::Message request, Done done) {
        done(Call(std::move(request)));
    }
    // Receives the messages the host carries to this program's windows (kWindowDelivery; request
    // id: the delivery's number, 0 for a posted message), in the order sent, on the thread that
    // read them; it must not block. Each sent one (number not 0) is answered with AnswerWindow,
    // at once or later from any thread. Setting one starts the link's reader, as for events;
    // a sent message that comes while no handler is set is answered 0.
    using WindowHandler = std::function<void(const host_link::Message& delivery)>;
    virtual void SetWindowHandler(WindowHandler /*handler*/) {}
    // The window procedure's result for the delivery of that number (a kWindowAnswer).
    virtual void AnswerWindow(std::uint32_t /*number*/, std::int64_t /*result*/) {}
};

// The calling process's link to the host, connecting on first use (as its device gateway);
// nullptr with the error and message when no host answers, or when the process's devices are
// those of an in-process kernel (ERROR_NOT_SUPPORTED).
std::shared_ptr<HostLink> CurrentHostLink(DWORD* error = nullptr, std::string* message = nullptr);

// The folder of the host's socket: $QVX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qvx, else
// /tmp/qvx-<uid>. The host and its clients both ask here.
std::filesystem::path HostRuntimeDirectory();
inline constexpr const char* kHostSocketName = "qvxhost.sock";
std::filesystem::path HostSocketPath();

// Connects to the running host and says hello. ERROR_SUCCESS with the gateway; the calling
// process (when the thread has one) then answers as the host's flavour. ERROR_FILE_NOT_FOUND
// with "no qvxhost is running (no socket at PATH)" when nothing listens there;
// ERROR_NOT_SUPPORTED with the host's text when it refuses this program's protocol version.
//
// The gateway's calls block the calling OS thread until their reply (several threads may call
// at once). Once the connection is lost, every pending and later call fails with
// STATUS_DEVICE_NOT_CONNECTED (ERROR_DEVICE_NOT_CONNECTED).
DWORD ConnectToHost(std::shared_ptr<DeviceGateway>* gateway, std::string* message);
// The same for a socket path of the caller's choice.
DWORD ConnectToHostAt(const std::filesystem::path& socket_path,
                      std::shared_ptr<DeviceGateway>* gateway, std::string* message);

}  // namespace win
