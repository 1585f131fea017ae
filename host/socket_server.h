// qvxhost's socket: user programs in other processes reach the machine's devices through it.
// Each connection is one client process, identified by its peer credentials: the store's token
// for that Unix user gives the user SID of an nt::UserProcess of the machine's kernel, so the
// drivers see the caller's user (a reload reads that user's settings). Requests run on one host
// thread per client thread, so a pending request of one client thread holds up no other. A
// connection that ends, or sends a frame that is not sound, is a process exit: its handles are
// closed (sessions end, pending reads are cancelled) and nothing else is touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/nt/kernel.h"
#include "platform/registry/store.h"
#include "platform/win32/host_protocol.h"

namespace qvx::host {

class EventHub;
class WindowBroker;

// Who sent a request: the client process as its peer credentials name it.
struct Caller {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string user_sid;  // the user SID text its token gives
};

struct QueryAnswer {
    NTSTATUS status = STATUS_SUCCESS;
    std::string text;                 // for people, or what went wrong
    std::vector<std::uint8_t> bytes;  // the answer's record
};

// A client process and the devices it holds open, by the names it opened them with.
struct Holder {
    Caller caller;
    std::vector<std::u16string> devices;
};

// What the server asks of the rest of the host beyond device I/O.
struct SocketServices {
    // Answers a query; unset: every query is answered STATUS_NOT_IMPLEMENTED.
    std::function<QueryAnswer(const Caller& caller, win::host_link::QueryKind kind,
                              std::span<const std::uint8_t> argument)>
        query;
    EventHub* events = nullptr;  // where subscriptions go; nullptr: none are taken
    // The machine's windows across programs: each connection joins it and leaves at its end;
    // nullptr: window requests are answered STATUS_NOT_IMPLEMENTED.
    WindowBroker* windows = nullptr;
    // The group that may connect besides the host's user (socket mode 0660); none: 0600.
    std::optional<std::string> group;
};

class SocketServer {
  public:
    enum class StartResult {
        kListening,
        kAnotherHost,  // a live host answers on the socket already
        kNoFolder,     // the runtime folder could not be made
        kNoSocket,     // the socket could not be made or bound
    };
    // Makes the socket's folder (mode 0700, 0710 with a group) when missing, replaces a stale
    // socket file, listens (mode 0600, or 0660 owned by the services' group) and serves until
    // Stop. flavour_name: the machine's flavour, told to each client.
    // report (may be empty) gets a line when a client process has gone and its handles are
    // closed; it is called from the connection's thread.
    using Report = std::function<void(const std::string& line)>;
    static StartResult Start(nt::Kernel& kernel, const reg::Store& store, std::string flavour_name,
                             const std::filesystem::path& socket_path, Report report,
                             SocketServices services, std::unique_ptr<SocketServer>* server,
                             std::string* message);
    // Whether a live host already answers on the socket: asked before boot too, so that a second
    // host goes before it opens the ports and drivers the first one serves.
    static bool AnotherHostAt(const std::filesystem::path& socket_path);
    ~SocketServer();  // stops
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Stops accepting, ends every connection (closing its handles) and removes the socket file.
    void Stop();

    // The client processes connected now and what each holds.
    std::vector<Holder> Holders();

    class Connection;

  private:
    SocketServer(nt::Kernel& kernel, const reg::Store& store, std::string flavour_name,
                 std::filesystem::path socket_path, Report report, SocketServices services,
                 int listen_fd, int wake_read, int wake_write);
    void Accept();

    nt::Kernel& kernel_;
    const reg::Store& store_;
    const std::string flavour_name_;
    const std::filesystem::path socket_path_;
    const Report report_;
    const SocketServices services_;
    const int listen_fd_;
    const int wake_read_;  // written to by Stop, so that the accepting thread looks up
    const int wake_write_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;  // guarded by mutex_
    bool stopped_ = false;                                // guarded by mutex_
    std::thread acceptor_;
};

}  // namespace qvx::host
