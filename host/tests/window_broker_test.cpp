// The broker of windows across programs: handle blocks, the z-order of published windows, and
// messages sent and posted between programs on the virtual clock.
#include "host/window_broker.h"
#include "host/window_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win32/host_window_record.h"

namespace qvx::host {
namespace {

using namespace std::chrono_literals;

// What one client program received.
struct Inbox {
    // Deliveries arrive from whichever thread calls Send, Post or Broadcast, while the test polls
    // from its own thread, so both sides take this mutex.
    std::mutex mutex;
    std::vector<WindowDelivery> deliveries;
    // The returned callback keeps a pointer to this Inbox, so the Inbox must still exist whenever
    // the broker delivers to that client.
    WindowBroker::Deliver Sink() {
        return [this](const WindowDelivery& delivery) {
            std::lock_guard held(mutex);
            deliveries.push_back(delivery);
        };
    }
    // This returns a copy taken under the lock, so a run_until predicate can poll it while a clock
    // thread is still delivering.
    std::vector<WindowDelivery> Taken() {
        std::lock_guard held(mutex);
        return deliveries;
    }
};

BrokerWindow Window(std::uint32_t handle, const char* class_name, const char* title,
                    bool topmost = false) {
    BrokerWindow window;
    window.handle = handle;
    window.class_name = class_name;
    window.title = title;
    window.topmost = topmost;
    return window;
}

// This lists handles front to back: the first is the top of the z-order.
std::vector<std::uint32_t> Order(const WindowBroker& broker) {
    std::vector<std::uint32_t> handles;
    for (const BrokerWindow& window : broker.TopLevelWindows())
        handles.push_back(window.handle);
    return handles;
}

TEST(WindowBroker, BlocksAreDisjointAndAClientPublishesOnlyItsOwnNumbers) {
    VirtualClock clock;
    WindowBroker broker(clock);
    Inbox a_inbox, b_inbox;
    const int a = broker.Join(a_inbox.Sink());
    const int b = broker.Join(b_inbox.Sink());
    const std::uint32_t a_block = broker.AllocateBlock(a);
    const std::uint32_t b_block = broker.AllocateBlock(b);
    // The first block handed out on a new broker starts at 0x01000000.
    EXPECT_EQ(a_block, 0x01000000u);
    // Two blocks apart by 0x2000 means AllocateBlock advances by 2 * kBlockSize, because each
    // block holds only even handles: 0x2000 / 2 = 4096 handles.
    EXPECT_EQ(b_block, 0x01002000u);  // 4096 even numbers further

    EXPECT_TRUE(broker.Publish(a, Window(a_block, "A", "a"), false));
    // 0x1FFE is the highest even offset below 0x2000, so Owns still accepts it.
    EXPECT_TRUE(broker.Publish(a, Window(a_block + 0x1FFE, "A", "last of the block"), false));
    // Owns checks only the publisher's own blocks, so b's first handle is refused to a.
    EXPECT_FALSE(broker.Publish(a, Window(b_block, "A", "b's number"), false));
    // An odd offset fails the (handle - first) % 2 == 0 test.
    EXPECT_FALSE(broker.Publish(a, Window(a_block + 1, "A", "odd"), false));
    // first + 0x2000 is one past the block, excluded by the strict upper bound.
    EXPECT_FALSE(broker.Publish(a, Window(a_block + 0x2000, "A", "past the block"), false));
    EXPECT_EQ(broker.Find(a_block)->client, a);
    // Allocating a block publishes nothing; Find searches only published windows.
    EXPECT_FALSE(broker.Find(b_block).has_value());

    // A client that leaves takes its windows with it.
    broker.Leave(a);
    EXPECT_TRUE(broker.TopLevelWindows().empty());
    // Leave erased client a, so AllocateBlock no longer finds it and returns 0.
    EXPECT_EQ(broker.AllocateBlock(a), 0u);
}

TEST(WindowBroker, TopMostWindowsStayAboveAndARaiseMovesToTheTopOfItsBand) {
    VirtualClock clock;
    WindowBroker broker(clock);
    Inbox inbox;
    const int client = broker.Join(inbox.Sink());
    const std::uint32_t first = broker.AllocateBlock(client);
    const std::uint32_t plain1 = first, plain2 = first + 2, top1 = first + 4, top2 = first + 6;
    broker.Publish(client, Window(plain1, "P", "1"), false);
    broker.Publish(client, Window(top1, "T", "1", true), false);
    broker.Publish(client, Window(plain2, "P", "2"), false);
    // top1 stays above plain2 even though plain2 came later: a new window goes to the top of its
    // own band only, and topmost windows form the front of the list.
    EXPECT_EQ(Order(broker), (std::vector{top1, plain2, plain1}));
    broker.Publish(client, Window(top2, "T", "2", true), false);
    EXPECT_EQ(Order(broker), (std::vector{top2, top1, plain2, plain1}));

    // An update in place keeps the place; a raise goes to the top of the band.
    broker.Publish(client, Window(plain1, "P", "renamed"), false);
    // With raise false and the topmost flag unchanged, Publish overwrites the entry where it
    // stands.
    EXPECT_EQ(Order(broker), (std::vector{top2, top1, plain2, plain1}));
    EXPECT_EQ(broker.Find(plain1)->title, "renamed");
    broker.Publish(client, Window(plain1, "P", "renamed"), true);
    // Raising erases plain1 and reinserts it before the first non-topmost window, just below top1.
    EXPECT_EQ(Order(broker), (std::vector{top2, top1, plain1, plain2}));
    // Leaving the top-most band puts it at the top of the others.
    broker.Publish(client, Window(top1, "T", "1", false), false);
    // top1 now leaves the band: it is reinserted before the first non-topmost window, which sits
    // right after top2, so the order looks unchanged.
    EXPECT_EQ(Order(broker), (std::vector{top2, top1, plain1, plain2}));
    broker.Publish(client, Window(top2, "T", "2", false), false);
    // With no topmost windows left, the first non-topmost window is at the front, so top2 goes
    // back to the front.
    EXPECT_EQ(Order(broker), (std::vector{top2, top1, plain1, plain2}));
    broker.Publish(client, Window(plain2, "P", "2", true), false);
    // Becoming topmost sends plain2 to the very front of the list.
    EXPECT_EQ(Order(broker), (std::vector{plain2, top2, top1, plain1}));

    broker.Withdraw(client, top2);
    // Withdraw removes only the matching handle and keeps the order of the rest.
    EXPECT_EQ(Order(broker), (std::vector{plain2, top1, plain1}));
}

TEST(WindowBroker, PostsAndBroadcastsReachTheOwnersWithoutWaiting) {
    VirtualClock clock;
    WindowBroker broker(clock);
    Inbox a_inbox, b_inbox;
    const int a = broker.Join(a_inbox.Sink());
    const int b = broker.Join(b_inbox.Sink());
    const std::uint32_t a_window = broker.AllocateBlock(a);
    const std::uint32_t b_window = broker.AllocateBlock(b);
    broker.Publish(a, Window(a_window, "A", "a"), false);
    broker.Publish(b, Window(b_window, "B", "b"), false);

    EXPECT_TRUE(broker.Post(b_window, 1129, 0, 0));
    // b_window + 2 lies inside b's block but was never published, so Post finds no window and
    // returns false.
    EXPECT_FALSE(broker.Post(b_window + 2, 1129, 0, 0));
    // The lParam packs height in the high word and width in the low word: 768 << 16 | 1024 is 1024
    // by 768.
    broker.Broadcast(0x007E /* WM_DISPLAYCHANGE */, 32, (768 << 16) | 1024);
    // Posts and broadcasts carry delivery number 0; a received only the broadcast, to its one
    // window.
    EXPECT_EQ(a_inbox.Taken(),
              (std::vector<WindowDelivery>{{0, a_window, 0x007E, 32, (768 << 16) | 1024}}));
    // Post and Broadcast hand each delivery over before returning, so b's inbox keeps call order:
    // the post, then the broadcast.
    EXPECT_EQ(b_inbox.Taken(),
              (std::vector<WindowDelivery>{{0, b_window, 1129, 0, 0},
                                           {0, b_window, 0x007E, 32, (768 << 16) | 1024}}));
}

// A sender on a thread of the clock, and the receiving program answering (or not) from the test.
struct SendCase {
    const char* name;
    enum class Receiver { kAnswers, kSilent, kLeaves } receiver;
    // With no timeout, Send waits without a deadline; ended_at is the virtual time at which Send
    // returned.
    std::optional<Nanos> timeout;
    SendOutcome outcome;
    std::int64_t result;
    Nanos ended_at;
};

class WindowBrokerSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(WindowBrokerSend, EndsByAnswerTimeOutOrTheReceiverLeaving) {
    const SendCase& c = GetParam();
    VirtualClock clock;
    WindowBroker broker(clock);
    Inbox inbox;
    const int receiver = broker.Join(inbox.Sink());
    const std::uint32_t window = broker.AllocateBlock(receiver);
    broker.Publish(receiver, Window(window, "QVXPointwatchClass", "QVXPointwatch"), false);

    SendResult result;
    Nanos ended_at{};
    // Send blocks on the virtual clock, so it must run on a clock thread; virtual time moves only
    // through the clock's run calls.
    ClockThread sender = clock.start_thread("sender", [&] {
        result = broker.Send(window, 0x0010 /* WM_CLOSE */, 0, 0, c.timeout);
        ended_at = clock.now();
    });
    // This advances the clock until the receiver's sink has the WM_CLOSE, so the Send is
    // registered before anything else happens.
    clock.run_until([&] { return !inbox.Taken().empty(); });
    // Number 1 is the first Send number on a new broker, and only an Answer naming it can complete
    // this send.
    ASSERT_EQ(inbox.Taken(), (std::vector<WindowDelivery>{{1, window, 0x0010, 0, 0}}));
    // Answering or leaving after 2 s of virtual time is what makes the answered and left cases end
    // at 2 s.
    clock.run_for(2s);
    switch (c.receiver) {
        case SendCase::Receiver::kAnswers:
            // Answer matches the receiving client as well as the number, so receiver + 1 leaves
            // the wait undecided.
            broker.Answer(receiver + 1, 1, 99);  // another client's answer counts for nothing
            broker.Answer(receiver, 1, 7);
            break;
        // Nobody answers: a 5 s timeout counted from virtual time 0 ends the send at 5 s with
        // result 0.
        case SendCase::Receiver::kSilent:
            break;
        case SendCase::Receiver::kLeaves:
            // Leave fails every wait aimed at this client with kNoWindow at the current virtual
            // time, 2 s.
            broker.Leave(receiver);
            break;
    }
    sender.join();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.result, c.result);
    EXPECT_EQ(ended_at, c.ended_at);
    // A late answer is dropped.
    broker.Answer(receiver, 1, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowBrokerSend,
                         ::testing::Values(SendCase{"answered", SendCase::Receiver::kAnswers,
                                                    std::nullopt, SendOutcome::kAnswered, 7, 2s},
                                           SendCase{"answered_in_time",
                                                    SendCase::Receiver::kAnswers, Nanos(5s),
                                                    SendOutcome::kAnswered, 7, 2s},
                                           SendCase{"timed_out", SendCase::Receiver::kSilent,
                                                    Nanos(5s), SendOutcome::kTimedOut, 0, 5s},
                                           SendCase{"receiver_left", SendCase::Receiver::kLeaves,
                                                    std::nullopt, SendOutcome::kNoWindow, 0, 2s}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowBroker, SendToAWindowNobodyPublishedFailsAtOnce) {
    VirtualClock clock;
    WindowBroker broker(clock);
    // An unpublished handle returns before any waiting, so no clock thread is needed here.
    const SendResult result = broker.Send(0x01000000, 0x0010, 0, 0, std::nullopt);
    EXPECT_EQ(result.outcome, SendOutcome::kNoWindow);
}

// The host link's window requests as a client program makes them.
win::host_link::Message WindowRequest(win::host_link::WindowRequest kind) {
    win::host_link::Message request;
    request.type = win::host_link::MessageType::kWindow;
    // The reply must echo this request_id, as the test checks after the block allocation.
    request.request_id = 40;
    request.thread_id = 9;
    request.kind = static_cast<std::uint32_t>(kind);
    return request;
}

TEST(WindowRequests, AProgramPublishesListsSendsAndPostsThroughRequests) {
    using win::host_link::Message;
    using win::host_link::WindowRecord;
    using Kind = win::host_link::WindowRequest;
    VirtualClock clock;
    WindowBroker broker(clock);
    Inbox monitor_inbox, tool_inbox;
    const int monitor = broker.Join(monitor_inbox.Sink());
    const int tool = broker.Join(tool_inbox.Sink());

    const Message block = RunWindowRequest(broker, monitor, WindowRequest(Kind::kAllocateBlock));
    EXPECT_EQ(block.type, win::host_link::MessageType::kWindowReply);
    EXPECT_EQ(block.request_id, 40u);
    EXPECT_EQ(block.status, STATUS_SUCCESS);
    // The reply's result carries the first handle of the new block, the same first block a direct
    // AllocateBlock gives.
    EXPECT_EQ(block.result, 0x01000000);

    WindowRecord record;
    record.handle = 0x01000000;
    record.process_id = 31;
    record.flags = win::host_link::kRecordTopmost;
    record.class_name = "QVXPointwatchClass";
    record.title = "QVXPointwatch";
    Message publish = WindowRequest(Kind::kPublish);
    publish.bytes = win::host_link::EncodeWindowRecords(std::vector<WindowRecord>{record});
    EXPECT_EQ(RunWindowRequest(broker, monitor, publish).status, STATUS_SUCCESS);
    // Another program cannot publish under the monitor's number, nor send two records.
    EXPECT_EQ(RunWindowRequest(broker, tool, publish).status, STATUS_INVALID_PARAMETER);
    Message two = publish;
    two.bytes = win::host_link::EncodeWindowRecords(std::vector<WindowRecord>{record, record});
    // A publish request must carry exactly one record; two are refused even from the owner.
    EXPECT_EQ(RunWindowRequest(broker, monitor, two).status, STATUS_INVALID_PARAMETER);

    const Message list = RunWindowRequest(broker, tool, WindowRequest(Kind::kList));
    std::vector<WindowRecord> listed;
    ASSERT_TRUE(win::host_link::DecodeWindowRecords(list.bytes, &listed));
    // Listing round-trips every field of the record, including process_id and the topmost flag.
    EXPECT_EQ(listed, std::vector<WindowRecord>{record});

    // The tool sends WM_CLOSE with a time-out; the monitor answers 0 a second later.
    Message send = WindowRequest(Kind::kSend);
    send.window = 0x01000000;
    send.message = 0x0010;
    send.timeout_ms = 5000;
    Message sent;
    ClockThread sender =
        clock.start_thread("sender", [&] { sent = RunWindowRequest(broker, tool, send); });
    clock.run_until([&] { return !monitor_inbox.Taken().empty(); });
    const WindowDelivery delivery = monitor_inbox.Taken().front();
    const Message frame = DeliveryMessage(delivery);
    EXPECT_EQ(frame.type, win::host_link::MessageType::kWindowDelivery);
    // The frame's request_id carries the broker's delivery number, which the receiver passes back
    // to Answer.
    EXPECT_EQ(frame.request_id, 1u);
    EXPECT_EQ(frame.window, 0x01000000u);
    EXPECT_EQ(frame.message, 0x0010u);
    clock.run_for(1s);
    broker.Answer(monitor, frame.request_id, 0);
    sender.join();
    EXPECT_EQ(sent.status, STATUS_SUCCESS);
    EXPECT_EQ(sent.result, 0);

    // Unanswered, the send ends at its time-out; to a window that went, at once.
    send.timeout_ms = 250;
    ClockThread silent =
        clock.start_thread("sender", [&] { sent = RunWindowRequest(broker, tool, send); });
    silent.join();
    EXPECT_EQ(sent.status, STATUS_TIMEOUT);
    Message withdraw = WindowRequest(Kind::kWithdraw);
    withdraw.window = 0x01000000;
    EXPECT_EQ(RunWindowRequest(broker, monitor, withdraw).status, STATUS_SUCCESS);
    // After the withdraw, the handle is unknown, so send and post fail at once with
    // STATUS_INVALID_HANDLE.
    EXPECT_EQ(RunWindowRequest(broker, tool, send).status, STATUS_INVALID_HANDLE);
    Message post = WindowRequest(Kind::kPost);
    post.window = 0x01000000;
    EXPECT_EQ(RunWindowRequest(broker, tool, post).status, STATUS_INVALID_HANDLE);
    // An unknown request kind is refused with STATUS_INVALID_PARAMETER.
    EXPECT_EQ(RunWindowRequest(broker, tool, WindowRequest(static_cast<Kind>(99))).status,
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qvx::host
