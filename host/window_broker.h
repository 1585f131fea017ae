// The machine's windows across programs: the top-level windows each client program publishes,
// the blocks of window handle numbers, and the messages one program sends or posts to a window of
// another. A program keeps its own windows; the broker knows only what it publishes, which is
// enough to find a window by class and title, to know whose it is, and to carry a message there.
//
// A sent message goes to the owner's connection as a delivery and waits, on the caller's thread,
// for the owner's answer; the owner leaving or the time-out ends the wait with a failure, so a
// program that hangs or dies never holds its sender for longer than the sender asked.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"

namespace qvx::host {

// A top-level window as its program publishes it.
struct BrokerWindow {
    std::uint32_t handle = 0;
    std::string class_name;  // ANSI
    std::string title;       // ANSI
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool visible = false;
    bool topmost = false;
    int client = 0;  // the program that published it (set by the broker)

    bool operator==(const BrokerWindow&) const = default;
};

// A message carried to a client's window. number is 0 for a posted message (no answer); a sent
// message's answer comes back through Answer(client, number, result).
struct WindowDelivery {
    std::uint32_t number = 0;
    std::uint32_t window = 0;
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;

    bool operator==(const WindowDelivery&) const = default;
};

enum class SendOutcome {
    kAnswered,
    kNoWindow,  // no such window, or its program went before it answered
    kTimedOut,
};
struct SendResult {
    SendOutcome outcome = SendOutcome::kNoWindow;
    std::int64_t result = 0;
};

class WindowBroker {
  public:
    // Carries a delivery to one client and returns at once (its connection queues it).
    using Deliver = std::function<void(const WindowDelivery& delivery)>;

    // The first handle number given out, and a block's size: clear of the numbers a program uses
    // for its windows when it has no broker (from 0x10000 up).
    static constexpr std::uint32_t kFirstHandle = 0x01000000;
    static constexpr std::uint32_t kBlockSize = 4096;
    // Windows a client may publish, and blocks it may take: a client past them is faulty.
    static constexpr std::size_t kMaxWindowsPerClient = 4096;
    static constexpr std::size_t kMaxBlocksPerClient = 64;

    explicit WindowBroker(Clock& clock) : clock_(clock) {}
    WindowBroker(const WindowBroker&) = delete;
    WindowBroker& operator=(const WindowBroker&) = delete;

    int Join(Deliver deliver);
    // The client's windows go, and every send waiting for one of them, or sent by it, fails.
    void Leave(int client);

    // A block of kBlockSize handle numbers (every second one is used: numbers stay even), its
    // first number; 0 when the client holds kMaxBlocksPerClient blocks already.
    std::uint32_t AllocateBlock(int client);
    // Publishes or updates one of the client's windows (its handle must be in one of its blocks);
    // `raise`: it moved to the top of its band. False for a handle that is not the client's or a
    // client past kMaxWindowsPerClient.
    bool Publish(int client, BrokerWindow window, bool raise);
    void Withdraw(int client, std::uint32_t handle);

    // Every published window, top of the z-order first: the top-most band, then the others.
    std::vector<BrokerWindow> TopLevelWindows() const;
    std::optional<BrokerWindow> Find(std::uint32_t handle) const;

    // Carries the message to the window's program and waits for its answer, at most timeout
    // (std::nullopt: as long as the program lives). Any thread but one that must answer.
    // sender: the sending client (0: the host), whose leaving ends the wait too.
    SendResult Send(std::uint32_t window, std::uint32_t message, std::uint64_t wparam,
                    std::int64_t lparam, std::optional<Nanos> timeout, int sender = 0);
    // False for no such window.
    bool Post(std::uint32_t window, std::uint32_t message, std::uint64_t wparam,
              std::int64_t lparam);
    // Posts the message to every published window (the host's broadcasts: display changes,
    // device changes, settings changes, the end of the session).
    void Broadcast(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);
    // A client's answer to the sent message of that number; an answer nobody waits for (its
    // sender timed out) is dropped.
    void Answer(int client, std::uint32_t number, std::int64_t result);

  private:
    struct Client {
        Deliver deliver;
        std::vector<std::uint32_t> blocks;  // first numbers
        std::size_t windows = 0;
    };
    // A send waiting for its answer; guarded by the clock's lock.
    struct Waiting {
        int client = 0;  // the receiver
        int sender = 0;
        std::uint32_t number = 0;
        std::optional<SendOutcome> outcome;
        std::int64_t result = 0;
    };

    bool Owns(const Client& client, std::uint32_t handle) const;  // mutex_ held
    // Calls the client's Deliver with no lock held, counted in delivering_.
    void Hand(int client, const Deliver& deliver, const WindowDelivery& delivery);
    // Ends the sends that wait for the client's answers, or that it sent, with kNoWindow.
    void FailWaiting(int client);

    Clock& clock_;
    mutable std::mutex mutex_;
    std::map<int, Client> clients_;  // guarded by mutex_
    // Deliveries being handed to each client's Deliver outside mutex_: Leave waits for its own
    // to end, so that a Deliver is never called once its client has left. Guarded by mutex_.
    std::map<int, int> delivering_;
    std::condition_variable delivered_;
    std::list<BrokerWindow> z_order_;          // top first; guarded by mutex_
    int next_client_ = 1;                      // guarded by mutex_
    std::uint32_t next_block_ = kFirstHandle;  // guarded by mutex_
    std::uint32_t next_number_ = 1;            // guarded by mutex_
    std::list<Waiting*> waiting_;              // guarded by the clock's lock
};

}  // namespace qvx::host
