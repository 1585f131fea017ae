// The host's events for its clients: display changes, device interface arrivals and removals,
// and the removal steps of a device a client holds open. Producers publish here; the socket
// server's connections join as clients, subscribe, and carry each event to their program.
//
// Publishing never waits for a client: each client's sender only queues the event, and its
// connection sends its queue in order. The one wait is a query-remove's: the kernel asks before
// the drivers hear of a removal, and the hub waits for the answers of the clients that watch the
// device, at most kQueryRemoveAnswerTime; a client that leaves meanwhile counts as agreeing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/status.h"
#include "platform/nt/pnp.h"
#include "platform/win32/host_protocol.h"

namespace nt {
class Kernel;
}

namespace qvx::host {

// How long a query-remove waits for the programs that watch the device, as the platform bounds
// its broadcast of the query; a program that has not answered by then does not hold it back.
inline constexpr Nanos kQueryRemoveAnswerTime = std::chrono::seconds(30);

class EventHub {
  public:
    // Queues an event (a kEvent message, numbered) for one client and returns at once.
    using Sender = std::function<void(win::host_link::Message event)>;

    EventHub();  // a query-remove waits on the machine's real clock
    explicit EventHub(Clock& clock);
    ~EventHub();  // detaches
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Sends an event of one kind (a win::host_link::EventKind bit) to every subscriber of that
    // kind and returns at once, without waiting for their answers.
    void Publish(std::uint32_t kind, std::string text, std::vector<std::uint8_t> bytes);

    // The kernel's device interface arrivals and removals become events, and its removals ask
    // the clients that watch the device, until Detach. The kernel outlives the attachment.
    void Attach(nt::Kernel& kernel);
    void Detach();

    // A client: its events go to its sender until it leaves; leaving counts each answer it still
    // owes as a success.
    int Join(Sender sender);
    void Leave(int client);
    // The kinds a client wants (display change and interface bits), replacing its earlier ones.
    void SetKinds(int client, std::uint32_t kinds);
    // The removal steps of a node go to the client as events about its device (its number on the
    // connection). A device's watch ends with UnwatchDevice, or after remove-complete.
    void WatchDevice(int client, std::uint64_t device, const nt::DevNode* node);
    void UnwatchDevice(int client, std::uint64_t device);
    // A client's answer (an event reply) to the event of that number.
    void Answer(int client, std::uint32_t number, NTSTATUS status);

    // What the clients say of a node's removal step: for a query-remove, the first veto among
    // the answers of the clients that watch one of its devices (STATUS_SUCCESS when none vetoes
    // within kQueryRemoveAnswerTime). The kernel's removal listener once attached.
    NTSTATUS OnRemoval(const nt::DevNode* node, nt::RemovalStep step);

  private:
    struct Client {
        Sender sender;
        std::uint32_t kinds = 0;
        std::map<std::uint64_t, const nt::DevNode*> devices;
    };
    // The answers one query-remove waits for; guarded by the clock's lock.
    struct Round {
        std::map<std::uint32_t, int> waiting;  // event number -> client
        NTSTATUS veto = STATUS_SUCCESS;
    };
    // Called with mutex_ held.
    void SendEvent(Client& client, std::uint32_t number, std::uint32_t kind, std::uint64_t device,
                   std::string text, std::vector<std::uint8_t> bytes);

    std::unique_ptr<Clock> own_clock_;
    Clock& clock_;
    std::mutex mutex_;
    std::map<int, Client> clients_;  // guarded by mutex_
    int next_client_ = 1;            // guarded by mutex_
    std::uint32_t next_event_ = 1;   // guarded by mutex_
    std::list<Round*> rounds_;       // guarded by clock_.lock()
    std::mutex attach_mutex_;
    nt::Kernel* kernel_ = nullptr;  // guarded by attach_mutex_
    int interface_listener_ = 0;
    int removal_listener_ = 0;
};

// A device interface's kernel name ("\??\ROOT#...") as user mode opens it ("\\?\ROOT#...").
std::string UserInterfaceName(const std::u16string& link);

}  // namespace qvx::host
