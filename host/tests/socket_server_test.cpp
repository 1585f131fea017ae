// User programs reach qvxhost's devices through its socket: the real program on its default
// machine, clients that connect as user programs do (the device gateway) or speak raw frames.
// Every wait is for a reply, a line or an exit, bounded by a generous deadline; no duration is
// asserted.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/qvxtch/qvxtch_control.h"
#include "host/tests/program_under_test.h"
#include "host/tests/raw_client.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/host_protocol.h"

namespace qvx::host::testing {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;

constexpr std::uint32_t kGenericReadWrite = 0xC0000000;
constexpr std::uint32_t kShareReadWrite = 3;
// The driver's version as IOCTL_QVX_GET_VERSION gives it: 5.50.1.2, four u16 little-endian.
const std::vector<std::uint8_t> kVersionBytes = {5, 0, 50, 0, 1, 0, 2, 0};

Message Hello() {
    Message hello;
    hello.type = MessageType::kHello;
    hello.pid = static_cast<std::uint32_t>(getpid());
    return hello;
}

Message OpenTouchscreen() {
    Message open;
    open.type = MessageType::kOpen;
    open.name = u"\\\\.\\QvxTch0";
    open.access = kGenericReadWrite;
    open.share = kShareReadWrite;
    return open;
}

Message Control(std::uint64_t device, std::uint32_t code, std::uint32_t output_length) {
    Message control;
    control.type = MessageType::kDeviceControl;
    control.device = device;
    control.code = code;
    control.length = output_length;
    return control;
}

class SocketServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::filesystem::path(::testing::TempDir()) /
                 ("qvxhost_socket_state_" + std::to_string(getpid()));
        std::filesystem::remove_all(state_);
        std::vector<std::string> args = {QVX_HOST_PROGRAM, "--output", "print", "--state-dir",
                                         state_.string()};
        for (const std::string& arg : ExtraArgs())
            args.push_back(arg);
        host_ = std::make_unique<Program>(args);
        ASSERT_TRUE(host_->started());
        const std::vector<std::string> start =
            ReadThrough(*host_, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
        socket_ = host_->runtime_dir() / "qvxhost.sock";
        EXPECT_TRUE(Has(start, "qvxhost: user programs connect at " + socket_.string()));
    }
    void TearDown() override {
        host_.reset();
        std::filesystem::remove_all(state_);
    }
    virtual std::vector<std::string> ExtraArgs() { return {}; }

    std::shared_ptr<win::DeviceGateway> Connect() {
        std::shared_ptr<win::DeviceGateway> gateway;
        std::string message;
        EXPECT_EQ(win::ConnectToHostAt(socket_, &gateway, &message), ERROR_SUCCESS) << message;
        return gateway;
    }

    // Waits for the host's line that a client process has gone.
    void WaitForLeaving(pid_t pid, int handles) {
        const std::string line = "qvxhost: client process " + std::to_string(pid) + " left; " +
                                 std::to_string(handles) + " device handle(s) closed";
        const std::vector<std::string> lines = ReadThrough(*host_, line, In(kGenerous));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), line);
    }

    std::filesystem::path state_;
    std::filesystem::path socket_;
    std::unique_ptr<Program> host_;
};

void ExpectVersion(win::DeviceGateway& gateway, std::uint64_t device) {
    std::vector<std::uint8_t> output(8, 0xEE);
    const win::DeviceGateway::Result result =
        gateway.DeviceControl(device, qvxtch::IOCTL_QVX_GET_VERSION, {}, output);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 8u);
    EXPECT_EQ(output, kVersionBytes);
}

TEST_F(SocketServerTest, TwoClientsEachOpenTheTouchscreenAndReadTheDriversVersion) {
    std::shared_ptr<win::DeviceGateway> first = Connect();
    std::shared_ptr<win::DeviceGateway> second = Connect();
    ASSERT_TRUE(first && second);
    std::uint64_t first_device = 0;
    std::uint64_t second_device = 0;
    ASSERT_EQ(first->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &first_device),
              STATUS_SUCCESS);
    ASSERT_EQ(second->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &second_device),
              STATUS_SUCCESS);
    ExpectVersion(*first, first_device);
    ExpectVersion(*second, second_device);
    // A device the machine does not have fails as the kernel says.
    std::uint64_t missing = 0;
    EXPECT_EQ(first->Open(u"\\\\.\\QvxTch9", kGenericReadWrite, kShareReadWrite, &missing),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(first->Close(first_device), STATUS_SUCCESS);
}

TEST_F(SocketServerTest, NothingListeningIsFileNotFoundWithAMessage) {
    std::shared_ptr<win::DeviceGateway> gateway;
    std::string message;
    const std::filesystem::path nowhere = host_->runtime_dir() / "none.sock";
    EXPECT_EQ(win::ConnectToHostAt(nowhere, &gateway, &message), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(message, "no qvxhost is running (no socket at " + nowhere.string() + ")");
    EXPECT_EQ(gateway, nullptr);
}

// A client killed while it holds a command session is a process exit: its handle is closed, the
// session ends, and another client opens one.
TEST_F(SocketServerTest, ASessionOfAKilledClientEndsWithIt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RawClient client(socket_);
        std::optional<Message> open;
        std::optional<Message> session;
        if (client.Call(Hello()) && (open = client.Call(OpenTouchscreen())) &&
            (session = client.Call(Control(open->device, qvxtch::IOCTL_QVX_OPEN_SESSION, 0))) &&
            session->status == STATUS_SUCCESS) {
            const char held = 1;
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1) << "the child did not open a session";
    ::close(ready[0]);

    std::shared_ptr<win::DeviceGateway> other = Connect();
    ASSERT_TRUE(other);
    std::uint64_t device = 0;
    ASSERT_EQ(other->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device),
              STATUS_SUCCESS);
    EXPECT_EQ(other->DeviceControl(device, qvxtch::IOCTL_QVX_OPEN_SESSION, {}, {}).status,
              static_cast<NTSTATUS>(qvxtch::kStatusSessionOpen));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    WaitForLeaving(child, 1);
    EXPECT_EQ(other->DeviceControl(device, qvxtch::IOCTL_QVX_OPEN_SESSION, {}, {}).status,
              STATUS_SUCCESS);
    EXPECT_EQ(other->DeviceControl(device, qvxtch::IOCTL_QVX_CLOSE_SESSION, {}, {}).status,
              STATUS_SUCCESS);
}

struct BadFrameCase {
    std::string name;
    std::vector<std::uint8_t> frame;
};

// A frame that is not sound ends that connection only; the other client goes on.
TEST_F(SocketServerTest, ABadFrameClosesOnlyItsConnection) {
    std::shared_ptr<win::DeviceGateway> good = Connect();
    ASSERT_TRUE(good);
    std::uint64_t device = 0;
    ASSERT_EQ(good->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device),
              STATUS_SUCCESS);
    const std::vector<BadFrameCase> cases = {
        // header: version 2, type 25, request 1, thread 4
        {"unknown_type", {12, 0, 0, 0, 2, 0, 25, 0, 1, 0, 0, 0, 4, 0, 0, 0}},
        // an event (type 19) goes from the host to its clients, never the other way
        {"event_from_a_client", {32, 0, 0, 0, 2, 0, 19, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0,
                                 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"oversized", {0x01, 0x00, 0x10, 0x00}},
        // close of device 0x99, which this connection never opened
        {"device_not_held",
         {20, 0, 0, 0, 2, 0, 11, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0x99, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const BadFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient bad(socket_);
        ASSERT_TRUE(bad.connected());
        ASSERT_TRUE(bad.Call(Hello()).has_value());
        ASSERT_TRUE(bad.SendBytes(c.frame));
        EXPECT_TRUE(bad.ClosedByHost());
        ExpectVersion(*good, device);
    }
}

// An input larger than a frame carries is the caller's error, not a lost link.
TEST_F(SocketServerTest, AnInputTooLargeForTheLinkIsAParameterError) {
    std::shared_ptr<win::DeviceGateway> gateway = Connect();
    ASSERT_TRUE(gateway);
    std::uint64_t device = 0;
    ASSERT_EQ(gateway->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device),
              STATUS_SUCCESS);
    const std::vector<std::uint8_t> input(win::host_link::kMaxTransferSize + 1);
    EXPECT_EQ(gateway->DeviceControl(device, qvxtch::IOCTL_QVX_RAW_WRITE, input, {}).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(gateway->Write(device, input).status, STATUS_INVALID_PARAMETER);
    ExpectVersion(*gateway, device);
}

// A request that crossed its handle's close (another client thread closed it meanwhile) fails
// as on a closed handle and leaves the connection as it was.
TEST_F(SocketServerTest, ARequestOnAHandleClosedMeanwhileFailsAsInvalid) {
    RawClient client(socket_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Call(Hello()).has_value());
    const std::optional<Message> opened = client.Call(OpenTouchscreen());
    ASSERT_TRUE(opened.has_value());
    ASSERT_EQ(opened->status, STATUS_SUCCESS);
    Message close;
    close.type = MessageType::kClose;
    close.device = opened->device;
    ASSERT_TRUE(client.Call(close).has_value());
    const std::optional<Message> late =
        client.Call(Control(opened->device, qvxtch::IOCTL_QVX_GET_VERSION, 8));
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->type, MessageType::kDeviceControlReply);
    EXPECT_EQ(late->status, STATUS_INVALID_HANDLE);
    const std::optional<Message> again = client.Call(OpenTouchscreen());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, STATUS_SUCCESS);
}

// A request before the hello is out of place.
TEST_F(SocketServerTest, AClientOfAnotherVersionIsRefusedWithAText) {
    RawClient client(socket_);
    ASSERT_TRUE(client.connected());
    Message hello = Hello();
    hello.version = 3;
    const std::optional<Message> reply = client.Call(hello);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, MessageType::kHelloReply);
    EXPECT_EQ(reply->status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(reply->text,
              "qvxhost speaks protocol version 2, not version 3; use programs built with this "
              "qvxhost");
    EXPECT_TRUE(client.ClosedByHost());
}

TEST_F(SocketServerTest, ASecondHostOnTheSameSocketIsRefused) {
    const std::filesystem::path other_state = state_.string() + "_second";
    std::filesystem::remove_all(other_state);
    Program second({QVX_HOST_PROGRAM, "--output", "print", "--state-dir", other_state.string()},
                   {"QVX_RUNTIME_DIR=" + host_->runtime_dir().string()});
    ASSERT_TRUE(second.started());
    const std::optional<int> status = second.Exit(In(kGenerous));
    ASSERT_TRUE(status.has_value()) << "the second qvxhost did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    // It went before its boot: no driver of its own came up (its boot would have written the
    // QvxTch service entry into its store).
    {
        std::unique_ptr<reg::Store> store;
        std::string message;
        if (reg::Store::OpenFolder(other_state, reg::Creation::kExistingOnly, &store, &message) ==
            ERROR_SUCCESS) {
            reg::Session session(*store, reg::LocalSystemToken());
            HKEY key = nullptr;
            EXPECT_EQ(
                session.OpenKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\QvxTch",
                                KEY_READ, &key),
                ERROR_FILE_NOT_FOUND);
        }
    }
    // The first host still serves.
    std::shared_ptr<win::DeviceGateway> gateway = Connect();
    ASSERT_TRUE(gateway);
    std::uint64_t device = 0;
    ASSERT_EQ(gateway->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device),
              STATUS_SUCCESS);
    ExpectVersion(*gateway, device);
    std::filesystem::remove_all(other_state);
}

// A runtime folder that cannot be made (its parent is a file) stops the host after its boot.
TEST(QvxhostRuntimeFolder, OneThatCannotBeMadeStopsTheHost) {
    const std::filesystem::path base = std::filesystem::path(::testing::TempDir()) /
                                       ("qvxhost_runtime_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    std::ofstream(base / "file") << "not a folder";
    Program host({QVX_HOST_PROGRAM, "--output", "print", "--state-dir", (base / "state").string()},
                 {"QVX_RUNTIME_DIR=" + (base / "file" / "run").string()});
    ASSERT_TRUE(host.started());
    const std::optional<int> status = host.Exit(In(kGenerous));
    ASSERT_TRUE(status.has_value()) << "qvxhost did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    std::filesystem::remove_all(base);
}

// A runtime folder that others may write is refused: one of them could put a socket of their
// own where clients look for the host's.
TEST(QvxhostRuntimeFolder, OneOthersMayWriteStopsTheHost) {
    const std::filesystem::path base = std::filesystem::path(::testing::TempDir()) /
                                       ("qvxhost_open_runtime_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "run");
    std::filesystem::permissions(base / "run", std::filesystem::perms::all);
    Program host({QVX_HOST_PROGRAM, "--output", "print", "--state-dir", (base / "state").string()},
                 {"QVX_RUNTIME_DIR=" + (base / "run").string()});
    ASSERT_TRUE(host.started());
    const std::optional<int> status = host.Exit(In(kGenerous));
    ASSERT_TRUE(status.has_value()) << "qvxhost did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_FALSE(std::filesystem::exists(base / "run" / "qvxhost.sock"));
    std::filesystem::remove_all(base);
}

// With a socket group, the group's members may connect too: the socket is the group's with mode
// 0660 and the folder the host makes lets them through (search only); a group that does not
// exist stops the host before it serves anyone.
TEST(QvxhostSocketGroup, GroupMembersMayConnect) {
    const std::filesystem::path base =
        std::filesystem::path(::testing::TempDir()) / ("qvxhost_group_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    const struct group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    Program host({QVX_HOST_PROGRAM, "--output", "print", "--state-dir", (base / "state").string(),
                  "--socket-group", own->gr_name},
                 {"QVX_RUNTIME_DIR=" + (base / "run").string()});
    ASSERT_TRUE(host.started());
    const std::string socket = (base / "run" / "qvxhost.sock").string();
    EXPECT_TRUE(Has(ReadThrough(host, "qvxhost: user programs connect at", In(kGenerous)),
                    "qvxhost: user programs connect at " + socket));
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, ::getegid());
    ASSERT_EQ(::stat((base / "run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0710u);
    host.Signal(SIGTERM);
    EXPECT_TRUE(host.Exit(In(kGenerous)).has_value());
    std::filesystem::remove_all(base);
}

TEST(QvxhostSocketGroup, AnUnknownGroupStopsTheHost) {
    const std::filesystem::path base = std::filesystem::path(::testing::TempDir()) /
                                       ("qvxhost_no_group_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    Program host({QVX_HOST_PROGRAM, "--output", "print", "--state-dir", (base / "state").string(),
                  "--socket-group", "qvx-no-such-group"},
                 {"QVX_RUNTIME_DIR=" + (base / "run").string()});
    ASSERT_TRUE(host.started());
    const std::optional<int> status = host.Exit(In(kGenerous));
    ASSERT_TRUE(status.has_value()) << "qvxhost did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_FALSE(std::filesystem::exists(base / "run" / "qvxhost.sock"));
    std::filesystem::remove_all(base);
}

// A controller that touches once and then stays silent, so that a raw read of a session waits.
class QuietControllerTest : public SocketServerTest {
  protected:
    std::vector<std::string> ExtraArgs() override {
        script_ = std::filesystem::path(::testing::TempDir()) /
                  ("qvxhost_quiet_" + std::to_string(getpid()) + ".touch");
        std::ofstream(script_) << "wait 3000\nfinger\ndown 512 1536\nhold 100\nup\nwait 86400000\n";
        return {"--com1", "sim:KR3,script=" + script_.string()};
    }
    void TearDown() override {
        SocketServerTest::TearDown();
        std::filesystem::remove(script_);
    }

    // Two raw reads, each from a thread of its own, in a command session on QvxTch0 once the
    // touch's release has passed the driver (the port is then open and quiet). The driver refuses
    // whichever reaches it second, since the other one is pending; `refused` is its index, or -1
    // when neither came back in time.
    struct RawReads {
        std::shared_ptr<win::DeviceGateway> gateway;
        std::uint64_t device = 0;
        std::future<win::DeviceGateway::Result> reads[2];
        int refused = -1;
    };
    void StartTwoRawReads(RawReads* raw) {
        std::optional<std::string> line;
        while ((line = host_->ReadLine(In(kGenerous))) &&
               line->find(" left=up") == std::string::npos) {
        }
        ASSERT_TRUE(line.has_value()) << "no touch came through";
        raw->gateway = Connect();
        ASSERT_TRUE(raw->gateway);
        ASSERT_EQ(
            raw->gateway->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &raw->device),
            STATUS_SUCCESS);
        ASSERT_EQ(
            raw->gateway->DeviceControl(raw->device, qvxtch::IOCTL_QVX_OPEN_SESSION, {}, {}).status,
            STATUS_SUCCESS);
        auto raw_read = [gateway = raw->gateway, device = raw->device] {
            std::vector<std::uint8_t> bytes(16);
            return gateway->DeviceControl(device, qvxtch::IOCTL_QVX_RAW_READ, {}, bytes);
        };
        for (auto& read : raw->reads)
            read = std::async(std::launch::async, raw_read);
        const Deadline deadline = In(kGenerous);
        while (raw->refused < 0 && std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < 2 && raw->refused < 0; ++i) {
                if (raw->reads[i].wait_for(std::chrono::milliseconds(10)) ==
                    std::future_status::ready)
                    raw->refused = i;
            }
        }
    }

    std::filesystem::path script_;
};

// A raw read pending on one client thread holds up no other thread of the client; closing the
// handle cancels it.
TEST_F(QuietControllerTest, APendingReadOfOneThreadHoldsUpNoOtherAndEndsWithItsHandle) {
    RawReads raw;
    StartTwoRawReads(&raw);
    // A host that hangs is killed, so that the lost connection ends both reads.
    if (raw.refused < 0) host_->Signal(SIGKILL);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(raw.refused, 0) << "neither raw read came back";
    EXPECT_EQ(raw.reads[raw.refused].get().status,
              static_cast<NTSTATUS>(qvxtch::kStatusReadPending));
    ExpectVersion(*raw.gateway, raw.device);
    EXPECT_EQ(raw.gateway->Close(raw.device), STATUS_SUCCESS);
    auto& pending = raw.reads[1 - raw.refused];
    ASSERT_EQ(pending.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(pending.get().status, STATUS_CANCELLED);
}

// A host that goes away fails its client's pending and later calls as a device that is gone.
TEST_F(QuietControllerTest, AHostThatDiesFailsPendingAndLaterCallsAsNotConnected) {
    RawReads raw;
    StartTwoRawReads(&raw);
    host_->Signal(SIGKILL);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(raw.refused, 0) << "neither raw read came back";
    EXPECT_EQ(raw.reads[raw.refused].get().status,
              static_cast<NTSTATUS>(qvxtch::kStatusReadPending));
    auto& pending = raw.reads[1 - raw.refused];
    ASSERT_EQ(pending.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(pending.get().status, STATUS_DEVICE_NOT_CONNECTED);
    std::vector<std::uint8_t> output(8);
    EXPECT_EQ(
        raw.gateway->DeviceControl(raw.device, qvxtch::IOCTL_QVX_GET_VERSION, {}, output).status,
        STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(output, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(raw.gateway->Close(raw.device), STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
}  // namespace qvx::host::testing
