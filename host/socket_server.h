// qvxhost's socket: user programs in other processes reach the machine's devices through it.
// Each connection is one client process, identified by its peer credentials: the store's token
// for that Unix user gives the user SID of an nt::UserProcess of the machine's kernel, so the
// drivers see the caller's user (a reload reads that user's settings). Requests run on one host
// thread per client thread, so a pending request of one client thread holds up no other. A
// connection that ends, or sends a frame that is not sound, is a process exit: its handles are
// closed (sessions end, pending reads are cancelled) and nothing else is touched.
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/nt/kernel.h"
#include "platform/registry/store.h"

namespace qvx::host {

class SocketServer {
  public:
    enum class StartResult {
        kListening,
        kAnotherHost,  // a live host answers on the socket already
        kNoFolder,     // the runtime folder could not be made
        kNoSocket,     // the socket could not be made or bound
    };
    // Makes the socket's folder (mode 0700) when missing, replaces a stale socket file, listens
    // (mode 0600) and serves until Stop. flavour_name: the machine's flavour, told to each client.
    // report (may be empty) gets a line when a client process has gone and its handles are
    // closed; it is called from the connection's thread.
    using Report = std::function<void(const std::string& line)>;
    static StartResult Start(nt::Kernel& kernel, const reg::Store& store, std::string flavour_name,
                             const std::filesystem::path& socket_path, Report report,
                             std::unique_ptr<SocketServer>* server, std::string* message);
    // Whether a live host already answers on the socket: asked before boot too, so that a second
    // host goes before it opens the ports and drivers the first one serves.
    static bool AnotherHostAt(const std::filesystem::path& socket_path);
    ~SocketServer();  // stops
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Stops accepting, ends every connection (closing its handles) and removes the socket file.
    void Stop();

    class Connection;

  private:
    SocketServer(nt::Kernel& kernel, const reg::Store& store, std::string flavour_name,
                 std::filesystem::path socket_path, Report report, int listen_fd, int wake_read,
                 int wake_write);
    void Accept();

    nt::Kernel& kernel_;
    const reg::Store& store_;
    const std::string flavour_name_;
    const std::filesystem::path socket_path_;
    const Report report_;
    const int listen_fd_;
    const int wake_read_;  // written to by Stop, so that the accepting thread looks up
    const int wake_write_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;  // guarded by mutex_
    bool stopped_ = false;                                // guarded by mutex_
    std::thread acceptor_;
};

}  // namespace qvx::host
