// A reload that a client program asks for reads that client's user settings: the host's
// socket names the client's Unix user, whose SID is the driver thread's user, so QvxTch reads
// HKU\<that SID>\Control Panel\QvxTch\0000, not .DEFAULT (what it read at start-up) and not
// another user's key. The click sound's pitch (AudibleFreq) shows which was read: qvxhost
// prints each click as "beep F Hz D ms".
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/qvxtch/qvxtch_control.h"
#include "host/tests/program_under_test.h"
#include "platform/registry/access_token.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"
#include "platform/win32/host_protocol.h"

namespace qvx::host::testing {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;

// Who the client runs as: this user, or (when the tests run as root, whose settings are
// .DEFAULT's) a plain user 1000.
uid_t ClientUid() {
    return ::getuid() == 0 ? 1000 : ::getuid();
}

std::string SidOf(uid_t uid) {
    return reg::TokenForUnixUser(uid).User().ToString();
}

void SetAudibleFreq(reg::Session& session, const std::string& user, DWORD hz) {
    HKEY key = nullptr;
    ASSERT_EQ(session.CreateKey(HKEY_USERS, user + "\\Control Panel\\QvxTch\\0000", KEY_SET_VALUE,
                                &key, nullptr),
              ERROR_SUCCESS);
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(hz), static_cast<std::uint8_t>(hz >> 8),
                                  0, 0};
    ASSERT_EQ(session.SetValue(key, "AudibleFreq", REG_DWORD, data), ERROR_SUCCESS);
    session.CloseKey(key);
}

// One request and its reply over a plain socket, without threads (it runs in a forked child).
std::optional<Message> Call(int fd, Message request, std::uint32_t id) {
    request.request_id = id;
    request.thread_id = 1;
    std::vector<std::uint8_t> frame;
    win::host_link::EncodeFrame(request, &frame);
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return std::nullopt;
    std::vector<std::uint8_t> buffer;
    while (true) {
        Message reply;
        std::size_t consumed = 0;
        if (win::host_link::DecodeFrame(buffer, &reply, &consumed) ==
            win::host_link::DecodeResult::kDecoded)
            return reply;
        std::uint8_t chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        buffer.insert(buffer.end(), chunk, chunk + got);
    }
}

// The client program: as user `uid`, opens \\.\QvxTch0 and asks for a reload. Exit status 0
// when the reload succeeded.
[[noreturn]] void ReloadAs(uid_t uid, const std::filesystem::path& socket) {
    if (::getuid() != uid && ::setuid(uid) != 0) ::_exit(10);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ::_exit(11);
    Message hello;
    hello.type = MessageType::kHello;
    hello.pid = static_cast<std::uint32_t>(::getpid());
    Message open;
    open.type = MessageType::kOpen;
    open.name = u"\\\\.\\QvxTch0";
    open.access = 0xC0000000;
    open.share = 3;
    const std::optional<Message> hello_reply = Call(fd, hello, 1);
    const std::optional<Message> opened = Call(fd, open, 2);
    if (!hello_reply || !opened || opened->status != STATUS_SUCCESS) ::_exit(12);
    Message reload;
    reload.type = MessageType::kDeviceControl;
    reload.device = opened->device;
    reload.code = qvxtch::IOCTL_QVX_RELOAD;
    const std::optional<Message> reloaded = Call(fd, reload, 3);
    ::_exit(reloaded && reloaded->status == STATUS_SUCCESS ? 0 : 13);
}

class ClientSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("qvxhost_client_settings_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "state");
        std::filesystem::permissions(root_ / "state", std::filesystem::perms::owner_all);
        // .DEFAULT clicks at 900 Hz, the client's user at 700 Hz, another user at 1100 Hz.
        {
            std::unique_ptr<reg::Store> store;
            std::string message;
            ASSERT_EQ(reg::Store::OpenFolder(root_ / "state", reg::Creation::kCreateIfMissing,
                                             &store, &message),
                      ERROR_SUCCESS)
                << message;
            reg::Session session(*store, reg::LocalSystemToken());
            SetAudibleFreq(session, ".DEFAULT", 900);
            SetAudibleFreq(session, SidOf(ClientUid()), 700);
            SetAudibleFreq(session, SidOf(ClientUid() + 1), 1100);
        }
        ASSERT_FALSE(HasFatalFailure());
        // A tap every 400 ms, once the driver has had its 2 s to open the port.
        const std::filesystem::path script = root_ / "taps.touch";
        std::ofstream(script) << "rate 50\nwait 3000\nrepeat forever\n    finger\n"
                                 "    down 512 1536\n    hold 100\n    up\n    wait 300\nend\n";
        host_ = std::make_unique<Program>(std::vector<std::string>{
            QVX_HOST_PROGRAM, "--output", "print", "--state-dir", (root_ / "state").string(),
            "--com1", "sim:KR3,script=" + script.string()});
        ASSERT_TRUE(host_->started());
        const std::vector<std::string> start =
            ReadThrough(*host_, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
        socket_ = host_->runtime_dir() / "qvxhost.sock";
        if (::getuid() == 0) {
            // The plain user of the client reaches root's host as a member of its socket's group
            // would.
            std::filesystem::permissions(host_->runtime_dir(),
                                         std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
            std::filesystem::permissions(socket_, std::filesystem::perms::all);
        }
    }
    void TearDown() override {
        host_.reset();
        std::filesystem::remove_all(root_);
    }

    // The next click sound's line.
    std::optional<std::string> NextBeep() {
        std::optional<std::string> line;
        while ((line = host_->ReadLine(In(kGenerous))) && !line->starts_with("beep ")) {
        }
        return line;
    }

    std::filesystem::path root_;
    std::filesystem::path socket_;
    std::unique_ptr<Program> host_;
};

TEST_F(ClientSettingsTest, AReloadFromAClientReadsThatClientsUserSettings) {
    // Start-up read .DEFAULT's.
    EXPECT_EQ(NextBeep(), "beep 900 Hz 200 ms");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ReloadAs(ClientUid(), socket_);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the client's reload failed";
    // A click already under way may still sound at the old pitch; from then on the client's.
    std::optional<std::string> beep;
    while ((beep = NextBeep()) && *beep == "beep 900 Hz 200 ms") {
    }
    EXPECT_EQ(beep, "beep 700 Hz 200 ms");
    EXPECT_EQ(NextBeep(), "beep 700 Hz 200 ms");
}

}  // namespace
}  // namespace qvx::host::testing
