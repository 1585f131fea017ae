// Device notifications through the host's socket: a program that holds a device open hears of
// its removal and answers the query, interface arrivals and removals reach subscribers, and a
// program that does not read or answer holds nothing up beyond the query's bound.
//
// The machine is a kernel in this process with the kernel tests' driver on one root device (it
// refuses removal while a file is open), served by a SocketServer; clients connect as user
// programs do, or speak raw frames. The hub waits on the test's virtual clock, so a query that
// nobody answers ends only when the test lets its virtual time pass. Waits for a client's events
// are bounded by a generous deadline; no duration is asserted.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/event_hub.h"
#include "host/socket_server.h"
#include "host/tests/raw_client.h"
#include "platform/nt/cancel.h"
#include "platform/nt/deferred_calls.h"
#include "platform/nt/device_interface.h"
#include "platform/nt/kernel.h"
#include "platform/nt/object_names.h"
#include "platform/nt/pnp.h"
#include "platform/nt/tests/test_driver.h"
#include "platform/nt/thread.h"
#include "platform/win32/files.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/host_events.h"
#include "platform/win32/host_protocol.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"

namespace qvx::host::testing {
namespace {

using namespace std::chrono_literals;
using win::HostEvent;
using win::host_link::Message;
using win::host_link::MessageType;

constexpr auto kGenerous = 120s;
// The first device number of a connection's process, as the host hands them out.
constexpr std::uint64_t kFirstDevice = 4;
constexpr const char* kDeviceName = "\\\\.\\TestDrv0";
constexpr GUID kInterfaceClass{
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// What a client's callbacks heard, for the test thread to wait on.
class Heard {
  public:
    void Add(const HostEvent& event) {
        std::lock_guard held(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // The events once there are `count` of them (fewer when the deadline passed first).
    std::vector<HostEvent> Wait(std::size_t count) {
        std::unique_lock held(mutex_);
        changed_.wait_for(held, kGenerous, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::uint32_t> Kinds(std::size_t count) {
        std::vector<std::uint32_t> kinds;
        for (const HostEvent& event : Wait(count))
            kinds.push_back(event.kind);
        return kinds;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HostEvent> events_;
};

Message Request(MessageType type) {
    Message message;
    message.type = type;
    message.pid = static_cast<std::uint32_t>(::getpid());
    return message;
}

class DeviceEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kernel_.drivers().Load(nt::testing::TestDriverImage(), u"", &driver_),
                  STATUS_SUCCESS);
        node_ = kernel_.pnp().CreateRootDevice(u"ROOT\\TESTDRV\\0000");
        ASSERT_EQ(kernel_.pnp().AddDrivers(node_, {driver_}), STATUS_SUCCESS);
        ASSERT_EQ(kernel_.pnp().Start(node_), STATUS_SUCCESS);
        // Held, so that the driver's log can be read after its device is deleted.
        fdo_ = node_->pdo()->AttachedDevice;
        nt::ObReferenceObject(fdo_);
        ext_ = nt::testing::ExtensionOf(fdo_);
        ext_->veto_while_open = TRUE;
        ASSERT_EQ(kernel_.names().CreateLink(u"\\DosDevices\\TestDrv0", u"\\Device\\TestDrv0"),
                  STATUS_SUCCESS);

        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("qvx_device_events_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700);
        socket_ = folder_ / "qvxhost.sock";
        SocketServices services;
        services.events = &hub_;
        std::string message;
        ASSERT_EQ(SocketServer::Start(kernel_, machine_.store(), "Windows 2000", socket_, {},
                                      std::move(services), &server_, &message),
                  SocketServer::StartResult::kListening)
            << message;
    }
    void TearDown() override {
        processes_.clear();
        server_.reset();
        if (node_->state() != nt::DevNodeState::Removed) {
            ext_->veto_while_open = FALSE;
            kernel_.pnp().Remove(node_);
        }
        nt::ObDereferenceObject(fdo_);
        kernel_.drivers().Unload(driver_);
        kernel_.Shutdown();
        std::filesystem::remove_all(folder_);
    }

    // A user program connected to the host, bound to the calling thread.
    win::Process& Program() {
        processes_.push_back(machine_.UserProcess());
        win::Process& process = *processes_.back();
        std::shared_ptr<win::DeviceGateway> gateway;
        std::string message;
        EXPECT_EQ(win::ConnectToHostAt(socket_, &gateway, &message), ERROR_SUCCESS) << message;
        process.SetDeviceGateway(gateway);
        return process;
    }
    static HANDLE OpenDevice() {
        return win::CreateFile(kDeviceName, GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING,
                               0, nullptr);
    }
    // A raw client holding the device open with its handle notifications asked for.
    std::unique_ptr<RawClient> RawHolder() {
        auto client = std::make_unique<RawClient>(socket_);
        EXPECT_TRUE(client->Call(Request(MessageType::kHello)));
        Message open = Request(MessageType::kOpen);
        open.name = u"\\\\.\\TestDrv0";
        open.access = GENERIC_READ | GENERIC_WRITE;
        open.share = 3;
        const std::optional<Message> opened = client->Call(open);
        EXPECT_TRUE(opened && opened->status == STATUS_SUCCESS);
        Message subscribe = Request(MessageType::kSubscribe);
        subscribe.kind = win::host_link::kEventDeviceHandle;
        subscribe.device = opened ? opened->device : 0;
        const std::optional<Message> subscribed = client->Call(subscribe);
        EXPECT_TRUE(subscribed && subscribed->status == STATUS_SUCCESS);
        return client;
    }
    // The removal on a kernel thread of its own, as the host's Plug and Play work runs; ended:
    // the virtual time when it returned.
    struct Removal {
        std::promise<NTSTATUS> promise;
        std::future<NTSTATUS> result = promise.get_future();
        Nanos ended{-1};
        ClockThread thread;
    };
    std::unique_ptr<Removal> RemoveOnAnotherThread() {
        auto removal = std::make_unique<Removal>();
        removal->thread = kernel_.StartSystemThread("remover", [this, r = removal.get()] {
            const NTSTATUS status = kernel_.pnp().Remove(node_);
            r->ended = machine_.clock().now();
            r->promise.set_value(status);
        });
        return removal;
    }
    std::vector<nt::UCHAR> DriverSaw() const {
        return {ext_->pnp_log, ext_->pnp_log + ext_->pnp_count};
    }

    win::testing::TestMachine machine_;
    RealClock kernel_clock_;
    nt::Kernel kernel_{kernel_clock_};
    EventHub hub_{machine_.clock()};
    nt::DRIVER_OBJECT* driver_ = nullptr;
    nt::DevNode* node_ = nullptr;
    nt::DEVICE_OBJECT* fdo_ = nullptr;
    nt::testing::TestExtension* ext_ = nullptr;
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::unique_ptr<SocketServer> server_;
    std::vector<std::unique_ptr<win::Process>> processes_;
};

struct QueryCase {
    const char* name;
    bool close_on_query;  // the program closes its handle before it answers
    NTSTATUS answer;
    NTSTATUS result;
    std::vector<std::uint32_t> heard;
    std::vector<nt::UCHAR> driver_saw;
};

class QueryRemoveCases : public DeviceEventsTest,
                         public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryRemoveCases, TheProgramsAnswerDecidesBeforeTheDriverIsAsked) {
    const QueryCase& c = GetParam();
    win::Process& process = Program();
    win::ProcessScope scope(process);
    const HANDLE device = OpenDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Heard heard;
    ASSERT_EQ(win::SubscribeDeviceHandleEvents(
                  device,
                  [&](const HostEvent& event) {
                      EXPECT_EQ(event.handle, device);
                      heard.Add(event);
                      if (event.kind == win::host_link::kEventQueryRemove && c.close_on_query) {
                          win::CloseHandle(event.handle);
                      }
                      return c.answer;
                  }),
              static_cast<DWORD>(ERROR_SUCCESS));
    ext_->pnp_count = 0;
    const std::unique_ptr<Removal> removal = RemoveOnAnotherThread();
    ASSERT_EQ(removal->result.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(removal->result.get(), c.result);
    EXPECT_EQ(heard.Kinds(c.heard.size()), c.heard);
    EXPECT_EQ(DriverSaw(), c.driver_saw);
    // Virtual time never moved: every wait ended on an answer.
    EXPECT_EQ(machine_.clock().now(), Nanos(0));
    if (!c.close_on_query) win::CloseHandle(device);
}

INSTANTIATE_TEST_SUITE_P(
    Removal, QueryRemoveCases,
    ::testing::Values(
        // The handle closed on the query: the driver sees no open file and the removal goes on.
        // The closed handle's notification ended with it, so remove-complete goes to nobody.
        QueryCase{"ClosedOnTheQueryIsRemoved",
                  true,
                  STATUS_SUCCESS,
                  STATUS_SUCCESS,
                  {win::host_link::kEventQueryRemove},
                  {nt::IRP_MN_QUERY_REMOVE_DEVICE, nt::IRP_MN_REMOVE_DEVICE}},
        // An error answer vetoes: the driver is never asked.
        QueryCase{"AnErrorAnswerVetoes",
                  false,
                  STATUS_DEVICE_BUSY,
                  STATUS_DEVICE_BUSY,
                  {win::host_link::kEventQueryRemove, win::host_link::kEventRemoveCancelled},
                  {}},
        // Agreeing while still holding the device: the driver refuses, and the program hears
        // remove-cancelled.
        QueryCase{"HeldOpenTheDriverRefuses",
                  false,
                  STATUS_SUCCESS,
                  STATUS_DEVICE_BUSY,
                  {win::host_link::kEventQueryRemove, win::host_link::kEventRemoveCancelled},
                  {nt::IRP_MN_QUERY_REMOVE_DEVICE, nt::IRP_MN_CANCEL_REMOVE_DEVICE}}),
    [](const ::testing::TestParamInfo<QueryCase>& param) { return param.param.name; });

TEST_F(DeviceEventsTest, ASurpriseRemovalIsRemoveCompleteForTheHandle) {
    win::Process& process = Program();
    win::ProcessScope scope(process);
    const HANDLE device = OpenDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Heard heard;
    ASSERT_EQ(win::SubscribeDeviceHandleEvents(device,
                                               [&](const HostEvent& event) {
                                                   heard.Add(event);
                                                   return STATUS_SUCCESS;
                                               }),
              static_cast<DWORD>(ERROR_SUCCESS));
    kernel_.pnp().SurpriseRemove(node_);
    const std::vector<HostEvent> events = heard.Wait(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, win::host_link::kEventRemoveComplete);
    EXPECT_EQ(events[0].handle, device);
    // The last close queues the remove request on the kernel's work thread; a work item queued
    // after it marks its end.
    win::CloseHandle(device);
    std::promise<void> done;
    kernel_.deferred().QueueWork([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(node_->state(), nt::DevNodeState::Removed);
}

TEST_F(DeviceEventsTest, InterfaceArrivalAndRemovalReachSubscribers) {
    win::Process& process = Program();
    win::ProcessScope scope(process);
    Heard heard;
    ASSERT_EQ(win::SubscribeHostEvents(
                  win::host_link::kEventInterfaceArrival | win::host_link::kEventInterfaceRemoval,
                  [&](const HostEvent& event) {
                      heard.Add(event);
                      return STATUS_SUCCESS;
                  }),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::u16string link;
    ASSERT_EQ(kernel_.interfaces().Register(node_->pdo(), kInterfaceClass, u"", &link),
              STATUS_SUCCESS);
    ASSERT_EQ(kernel_.interfaces().SetState(link, true), STATUS_SUCCESS);
    ASSERT_EQ(kernel_.interfaces().SetState(link, false), STATUS_SUCCESS);
    const std::vector<HostEvent> events = heard.Wait(2);
    ASSERT_EQ(events.size(), 2u);
    const std::string name = "\\\\?\\ROOT#TESTDRV#0000#{12345678-9ABC-DEF0-0123-456789ABCDEF}";
    const std::vector<std::uint8_t> guid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(events[0].kind, win::host_link::kEventInterfaceArrival);
    EXPECT_EQ(events[0].name, name);
    EXPECT_EQ(events[0].bytes, guid);
    EXPECT_EQ(events[1].kind, win::host_link::kEventInterfaceRemoval);
    EXPECT_EQ(events[1].name, name);
    EXPECT_EQ(events[1].bytes, guid);
    // A kind that is not a broadcast one is refused here, before the host is asked.
    EXPECT_EQ(win::SubscribeHostEvents(win::host_link::kEventQueryRemove, {}),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A program that reads nothing: the publisher goes on, and another program gets every event in
// the order published.
TEST_F(DeviceEventsTest, AClientThatDoesNotReadHoldsUpNeitherThePublisherNorOthers) {
    RawClient stuck(socket_);
    ASSERT_TRUE(stuck.Call(Request(MessageType::kHello)));
    Message subscribe = Request(MessageType::kSubscribe);
    subscribe.kind = win::host_link::kEventDisplayChange;
    const std::optional<Message> subscribed = stuck.Call(subscribe);
    ASSERT_TRUE(subscribed && subscribed->status == STATUS_SUCCESS);

    win::Process& process = Program();
    win::ProcessScope scope(process);
    Heard heard;
    ASSERT_EQ(win::SubscribeHostEvents(win::host_link::kEventDisplayChange,
                                       [&](const HostEvent& event) {
                                           heard.Add(event);
                                           return STATUS_SUCCESS;
                                       }),
              static_cast<DWORD>(ERROR_SUCCESS));
    // 64 records of 64 KiB: far more than the stuck client's socket takes.
    constexpr int kEvents = 64;
    for (int i = 0; i < kEvents; ++i)
        hub_.Publish(win::host_link::kEventDisplayChange, "",
                     std::vector<std::uint8_t>(64 * 1024, static_cast<std::uint8_t>(i)));
    const std::vector<HostEvent> events = heard.Wait(kEvents);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(events[i].bytes[0], static_cast<std::uint8_t>(i)) << "event " << i;
}

// The removal on a thread of the virtual clock, so that it wakes exactly when its wait ends and
// its end is read in virtual time. It is started and has asked the holders once this returns.
struct ClockRemoval {
    std::optional<NTSTATUS> result;  // guarded by the clock's lock
    Nanos ended{-1};
    ClockThread thread;
};

std::unique_ptr<ClockRemoval> RemoveOnAClockThread(VirtualClock& clock, nt::Kernel& kernel,
                                                   nt::DevNode* node) {
    auto removal = std::make_unique<ClockRemoval>();
    removal->thread = clock.start_thread("remover", [&clock, &kernel, node, r = removal.get()] {
        nt::KTHREAD thread{.kernel = &kernel, .name = "remover"};
        nt::ThreadBinding bound(&thread);
        const NTSTATUS status = kernel.pnp().Remove(node);
        r->ended = clock.now();
        clock.update([&] { r->result = status; });
    });
    // The remover runs while this thread waits, up to its own wait for the answers.
    clock.run_for(1ms);
    return removal;
}

// A holder that has gone counts as agreeing: its handle is closed with its connection, so the
// removal goes on at once. (Its leaving comes from outside the virtual clock, so the removal runs
// on a kernel thread outside it too, and virtual time stays still.)
TEST_F(DeviceEventsTest, AHolderThatLeavesBeforeAnsweringLetsTheRemovalGoOn) {
    std::unique_ptr<RawClient> holder = RawHolder();
    ext_->pnp_count = 0;
    const std::unique_ptr<Removal> removal = RemoveOnAnotherThread();
    const std::optional<Message> query = holder->Next();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->type, MessageType::kEvent);
    EXPECT_EQ(query->kind, win::host_link::kEventQueryRemove);
    holder->Close();
    const bool in_time = removal->result.wait_for(kGenerous) == std::future_status::ready;
    // A removal still waiting is let go at its bound, so that the test ends.
    if (!in_time) machine_.clock().run_for(kQueryRemoveAnswerTime);
    ASSERT_TRUE(in_time);
    EXPECT_EQ(removal->result.get(), STATUS_SUCCESS);
    EXPECT_EQ(machine_.clock().now(), Nanos(0));
}

// A holder that neither answers nor leaves holds the removal back for the query's bound only
// (from the query, at 0); the driver then refuses, since the handle is still open.
TEST_F(DeviceEventsTest, AHolderThatNeverAnswersHoldsTheQueryForItsBoundOnly) {
    std::unique_ptr<RawClient> holder = RawHolder();
    ext_->pnp_count = 0;
    VirtualClock& clock = machine_.clock();
    const std::unique_ptr<ClockRemoval> removal = RemoveOnAClockThread(clock, kernel_, node_);
    const std::optional<Message> query = holder->Next();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->kind, win::host_link::kEventQueryRemove);
    ASSERT_TRUE(clock.run_until([&] { return removal->result.has_value(); }));
    EXPECT_EQ(*removal->result, STATUS_DEVICE_BUSY);
    EXPECT_EQ(removal->ended, Nanos(30s));
    EXPECT_EQ(DriverSaw(), (std::vector<nt::UCHAR>{nt::IRP_MN_QUERY_REMOVE_DEVICE,
                                                   nt::IRP_MN_CANCEL_REMOVE_DEVICE}));
}

// What the host answers to each shape of subscription, from a client holding one device.
struct SubscribeCase {
    const char* name;
    std::uint32_t kind;
    enum { kNone, kHeld, kNotHeld } device;
    NTSTATUS status;
};

class SubscribeCases : public DeviceEventsTest,
                       public ::testing::WithParamInterface<SubscribeCase> {};

TEST_P(SubscribeCases, TheHostAnswers) {
    const SubscribeCase& c = GetParam();
    RawClient client(socket_);
    ASSERT_TRUE(client.Call(Request(MessageType::kHello)));
    Message open = Request(MessageType::kOpen);
    open.name = u"\\\\.\\TestDrv0";
    open.access = GENERIC_READ | GENERIC_WRITE;
    open.share = 3;
    const std::optional<Message> opened = client.Call(open);
    ASSERT_TRUE(opened && opened->status == STATUS_SUCCESS);
    Message subscribe = Request(MessageType::kSubscribe);
    subscribe.kind = c.kind;
    subscribe.device = c.device == SubscribeCase::kHeld      ? opened->device
                       : c.device == SubscribeCase::kNotHeld ? opened->device + 1000
                                                             : 0;
    const std::optional<Message> reply = client.Call(subscribe);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, MessageType::kSubscribeReply);
    EXPECT_EQ(reply->status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SubscribeCases,
    ::testing::Values(SubscribeCase{"HandleOfAHeldDevice", win::host_link::kEventDeviceHandle,
                                    SubscribeCase::kHeld, STATUS_SUCCESS},
                      SubscribeCase{"HandleOfNoDevice", win::host_link::kEventDeviceHandle,
                                    SubscribeCase::kNone, STATUS_INVALID_HANDLE},
                      SubscribeCase{"HandleOfADeviceNotHeld", win::host_link::kEventDeviceHandle,
                                    SubscribeCase::kNotHeld, STATUS_INVALID_HANDLE},
                      SubscribeCase{"EndOfAHandlesWatch", 0, SubscribeCase::kHeld, STATUS_SUCCESS},
                      SubscribeCase{"AStepKindOnADevice", win::host_link::kEventQueryRemove,
                                    SubscribeCase::kHeld, STATUS_INVALID_PARAMETER},
                      SubscribeCase{"BroadcastKinds",
                                    win::host_link::kEventDisplayChange |
                                        win::host_link::kEventInterfaceArrival |
                                        win::host_link::kEventInterfaceRemoval,
                                    SubscribeCase::kNone, STATUS_SUCCESS},
                      SubscribeCase{"AStepKindAlone", win::host_link::kEventRemoveComplete,
                                    SubscribeCase::kNone, STATUS_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<SubscribeCase>& param) { return param.param.name; });

// A handle whose notification was ended is not asked: the removal goes straight to the driver,
// which refuses while the handle is open.
TEST_F(DeviceEventsTest, AnEndedNotificationIsNotAsked) {
    win::Process& process = Program();
    win::ProcessScope scope(process);
    const HANDLE device = OpenDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Heard heard;
    ASSERT_EQ(win::SubscribeDeviceHandleEvents(device,
                                               [&](const HostEvent& event) {
                                                   heard.Add(event);
                                                   return STATUS_SUCCESS;
                                               }),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(win::UnsubscribeDeviceHandleEvents(device), static_cast<DWORD>(ERROR_SUCCESS));
    ext_->pnp_count = 0;
    const std::unique_ptr<Removal> removal = RemoveOnAnotherThread();
    ASSERT_EQ(removal->result.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(removal->result.get(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(DriverSaw(), (std::vector<nt::UCHAR>{nt::IRP_MN_QUERY_REMOVE_DEVICE,
                                                   nt::IRP_MN_CANCEL_REMOVE_DEVICE}));
    // A handle that is not a device is refused before the host is asked.
    EXPECT_EQ(win::SubscribeDeviceHandleEvents(nullptr, {}),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    win::CloseHandle(device);
    EXPECT_TRUE(heard.Wait(0).empty());
}

// The same on the wire: once a holder that never answers has ended its watch, the removal does
// not wait for it.
TEST_F(DeviceEventsTest, AWatchEndedOnTheWireHoldsNothingBack) {
    std::unique_ptr<RawClient> holder = RawHolder();
    Message end = Request(MessageType::kSubscribe);
    end.kind = 0;
    end.device = kFirstDevice;
    const std::optional<Message> ended = holder->Call(end);
    ASSERT_TRUE(ended && ended->status == STATUS_SUCCESS);
    VirtualClock& clock = machine_.clock();
    const std::unique_ptr<ClockRemoval> removal = RemoveOnAClockThread(clock, kernel_, node_);
    ASSERT_TRUE(clock.run_until([&] { return removal->result.has_value(); }));
    EXPECT_EQ(*removal->result, STATUS_DEVICE_BUSY);
    EXPECT_EQ(removal->ended, Nanos(0));
}

// The host's reader runs a request itself when nothing else is to be read; a read that then
// pends in the driver hands the reading on, so that a cancellation from another client thread is
// read and ends it. The program's threads and the host's events share one socket.
class HostLinkRolesTest : public DeviceEventsTest {
  protected:
    // Whether the driver holds a read pending now.
    bool ReadPendsInDriver() {
        nt::KIRQL irql = 0;
        nt::IoAcquireCancelSpinLock(&irql);
        const bool pending = ext_->pending_read != nullptr;
        nt::IoReleaseCancelSpinLock(irql);
        return pending;
    }
};

TEST_F(HostLinkRolesTest, AReadPendingOnTheReaderIsCancelledFromAnotherClientThread) {
    RawClient client(socket_);
    ASSERT_TRUE(client.Call(Request(MessageType::kHello)));
    Message open = Request(MessageType::kOpen);
    open.name = u"\\\\.\\TestDrv0";
    open.access = GENERIC_READ | GENERIC_WRITE;
    open.share = 3;
    const std::optional<Message> opened = client.Call(open);
    ASSERT_TRUE(opened && opened->status == STATUS_SUCCESS);
    ASSERT_EQ(opened->device, kFirstDevice);

    // Client thread 4 (request 3): a read that pends. Alone on the socket, it runs on the
    // host's reading thread.
    Message read = Request(MessageType::kDeviceControl);
    read.device = kFirstDevice;
    read.code = nt::testing::kIoctlPendRead;
    read.length = 1;
    ASSERT_TRUE(client.Send(read));
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!ReadPendsInDriver() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(ReadPendsInDriver());

    // Client thread 5 (request 100) cancels the handle's requests.
    Message cancel = Request(MessageType::kCancel);
    cancel.request_id = 100;
    cancel.thread_id = 5;
    cancel.device = kFirstDevice;
    std::vector<std::uint8_t> frame;
    ASSERT_EQ(win::host_link::EncodeFrame(cancel, &frame), win::host_link::EncodeResult::kEncoded);
    ASSERT_TRUE(client.SendBytes(frame));

    // Both replies come, in either order.
    std::optional<Message> replies[2] = {client.Next(), client.Next()};
    ASSERT_TRUE(replies[0] && replies[1]);
    if (replies[0]->request_id > replies[1]->request_id) std::swap(replies[0], replies[1]);
    EXPECT_EQ(replies[0]->type, MessageType::kDeviceControlReply);
    EXPECT_EQ(replies[0]->request_id, 3u);
    EXPECT_EQ(replies[0]->status, STATUS_CANCELLED);
    EXPECT_EQ(replies[0]->information, 0u);
    EXPECT_EQ(replies[1]->type, MessageType::kCancelReply);
    EXPECT_EQ(replies[1]->request_id, 100u);
    EXPECT_EQ(replies[1]->status, STATUS_SUCCESS);
    EXPECT_EQ(ext_->cancellations, 1);

    // Thread 4's lane goes on: an echo of three bytes comes back whole.
    Message echo = Request(MessageType::kDeviceControl);
    echo.device = kFirstDevice;
    echo.code = nt::testing::kIoctlEcho;
    echo.length = 3;
    echo.bytes = {0x11, 0x22, 0x33};
    const std::optional<Message> echoed = client.Call(echo);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, STATUS_SUCCESS);
    EXPECT_EQ(echoed->information, 3u);
    EXPECT_EQ(echoed->bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
}

// Eight threads of one program echo 100 records each through the host while display changes
// come (25 during the calls, 25 after them): each call gets its own record back and each event
// is handled, in the order published. Without an event handler the calling threads read the
// socket themselves, taking turns; with one, the link's reader thread reads too, also when no
// call waits.
struct SharedLinkCase {
    const char* name;
    bool events;
};
class SharedLinkCases : public HostLinkRolesTest,
                        public ::testing::WithParamInterface<SharedLinkCase> {};

TEST_P(SharedLinkCases, EveryCallGetsItsOwnReplyAndEveryEventComes) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 100;
    constexpr int kEvents = 50;
    win::Process& process = Program();
    win::ProcessScope scope(process);
    Heard heard;
    if (GetParam().events) {
        ASSERT_EQ(win::SubscribeHostEvents(win::host_link::kEventDisplayChange,
                                           [&](const HostEvent& event) {
                                               heard.Add(event);
                                               return STATUS_SUCCESS;
                                           }),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    const std::shared_ptr<win::HostLink> link = win::CurrentHostLink();
    ASSERT_TRUE(link);
    std::uint64_t device = 0;
    ASSERT_EQ(link->Open(u"\\\\.\\TestDrv0", GENERIC_READ | GENERIC_WRITE, 3, &device),
              STATUS_SUCCESS);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::uint8_t record[3] = {static_cast<std::uint8_t>(t),
                                                static_cast<std::uint8_t>(i), 0x5A};
                std::uint8_t back[3] = {};
                const win::DeviceGateway::Result result =
                    link->DeviceControl(device, nt::testing::kIoctlEcho, record, back);
                if (result.status != STATUS_SUCCESS || result.information != 3 ||
                    !std::equal(record, record + 3, back))
                    ++wrong[t];
            }
        });
    }
    // Half the events come while the calls go on, half once no call waits.
    auto publish = [&](int from, int to) {
        for (int i = from; GetParam().events && i < to; ++i)
            hub_.Publish(win::host_link::kEventDisplayChange, "",
                         std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)});
    };
    publish(0, kEvents / 2);
    for (std::thread& caller : callers)
        caller.join();
    publish(kEvents / 2, kEvents);
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    if (GetParam().events) {
        const std::vector<HostEvent> events = heard.Wait(kEvents);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
        for (int i = 0; i < kEvents; ++i)
            EXPECT_EQ(events[i].bytes, std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)})
                << "event " << i;
    }
    EXPECT_EQ(link->Close(device), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(HostLink, SharedLinkCases,
                         ::testing::Values(SharedLinkCase{"CallersOnly", false},
                                           SharedLinkCase{"WithEvents", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::host::testing
