// Fuzz target for qvxhost's socket server: whatever bytes a client process sends, the host
// answers or closes that connection, and never faults, hangs or keeps the connection's memory.
// One machine (a simulated KR3 on COM1 without a touch script, QvxTch and its device) serves
// every input; each input is one client connection that sends the bytes, stops writing and
// reads until the host closes. A host that neither answers nor closes within the bound counts
// as hung.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/com_port_choice.h"
#include "host/event_hub.h"
#include "host/flavour.h"
#include "host/machine.h"
#include "host/socket_server.h"
#include "platform/backends/beep_sink.h"
#include "platform/backends/pointer_sink.h"
#include "platform/base/clock.h"
#include "platform/registry/store.h"

namespace {

using namespace qvx;

// How long a connection may stay open after its client stopped writing: far more than any
// request of the machine takes, so that only a hang reaches it.
constexpr int kHangMs = 20000;

void Fail(const std::string& what) {
    std::fprintf(stderr, "host server fuzz: %s\n", what.c_str());
    std::abort();
}

class NoPointer final : public backends::PointerSink {
  public:
    std::string name() const override { return "none"; }
    void deliver(const backends::PointerRecord&) override {}
};
class NoBeep final : public backends::BeepSink {
  public:
    std::string name() const override { return "none"; }
    void beep(std::uint32_t, std::uint32_t) override {}
};

class Host {
  public:
    Host() {
        char folder_template[] = "/tmp/qvx-host-fuzz-XXXXXX";
        if (::mkdtemp(folder_template) == nullptr) Fail("no temporary folder");
        folder_ = folder_template;
        if (reg::Store::OpenInMemory(&store_) != ERROR_SUCCESS) Fail("no store");
        std::string error;
        std::optional<host::ComPortChoice> port =
            host::ParseComPortChoice(1, "sim:KR3,script=none", &error);
        if (!port) Fail(error);
        machine_ = std::make_unique<host::Machine>(
            clock_, *store_, host::MachineConfig{host::kDefaultFlavour, {*port}}, pointer_, beep_);
        if (!machine_->Boot(&error)) Fail(error);
        socket_ = folder_ / "qvxhost.sock";
        // Subscriptions and event replies are served too.
        host::SocketServices services{.query = {}, .events = &events_, .group = std::nullopt};
        if (host::SocketServer::Start(machine_->kernel(), *store_,
                                      std::string(host::FlavourName(host::kDefaultFlavour)),
                                      socket_, {}, std::move(services), &server_,
                                      &error) != host::SocketServer::StartResult::kListening) {
            Fail(error);
        }
    }

    // Sends the bytes on a new connection and waits for the host to close it.
    void Serve(const std::uint8_t* data, std::size_t size) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            Fail("the host does not accept a connection");
        }
        // The host may close before reading everything (a bad frame): the rest is dropped.
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) break;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        ::shutdown(fd, SHUT_WR);
        char reply[65536];
        while (true) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, kHangMs) == 0) Fail("the host neither answered nor closed");
            const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
            if (got <= 0) break;
        }
        ::close(fd);
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    RealClock clock_;
    std::unique_ptr<reg::Store> store_;
    NoPointer pointer_;
    NoBeep beep_;
    std::unique_ptr<host::Machine> machine_;
    host::EventHub events_{clock_};
    std::unique_ptr<host::SocketServer> server_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once and kept for the whole run, as a host serves one client after another.
    static Host* host = new Host;
    host->Serve(data, size);
    return 0;
}
