// Overlapped device I/O through qvxhost's socket: a user program's process (on the real clock,
// as its calls block on the socket) starts a raw read that the quiet controller leaves pending,
// reads the driver's version beside it from the same thread, and cancels the read with CancelIo.
// Every wait is bounded by a generous deadline; no duration is asserted.
#include <gtest/gtest.h>
#include <signal.h>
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
#include "platform/base/clock.h"
#include "platform/registry/tests/registry_test_support.h"
#include "platform/win32/device_io.h"
#include "platform/win32/event.h"
#include "platform/win32/files.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/wait.h"

namespace qvx::host::testing {
namespace {

// The driver's version as IOCTL_QVX_GET_VERSION gives it: 5.50.1.2, four u16 little-endian.
const std::vector<std::uint8_t> kVersionBytes = {5, 0, 50, 0, 1, 0, 2, 0};
constexpr DWORD kGenerousMs = 120000;

// qvxhost with a controller on COM1 that touches once and then stays silent, and a process of
// this program connected to it.
class OverlappedSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string tag = std::to_string(getpid());
        state_ = std::filesystem::path(::testing::TempDir()) / ("qvxhost_overlapped_" + tag);
        script_ =
            std::filesystem::path(::testing::TempDir()) / ("qvxhost_overlapped_" + tag + ".touch");
        std::filesystem::remove_all(state_);
        std::ofstream(script_) << "wait 3000\nfinger\ndown 512 1536\nhold 100\nup\nwait 86400000\n";
        host_ = std::make_unique<Program>(std::vector<std::string>{
            QVX_HOST_PROGRAM, "--output", "print", "--state-dir", state_.string(), "--com1",
            "sim:KR3,script=" + script_.string()});
        ASSERT_TRUE(host_->started());
        // The touch's release has passed the driver: the port is open and quiet from here on.
        std::optional<std::string> line;
        while ((line = host_->ReadLine(In(kGenerous))) &&
               line->find(" left=up") == std::string::npos) {
        }
        ASSERT_TRUE(line.has_value()) << "no touch came through";

        win::ProcessOptions options;
        options.name = "overlapped client";
        options.store = store_.get();
        options.clock = &clock_;
        process_ = std::make_unique<win::Process>(std::move(options));
        scope_.emplace(*process_);
        std::shared_ptr<win::DeviceGateway> gateway;
        std::string message;
        ASSERT_EQ(win::ConnectToHostAt(host_->runtime_dir() / "qvxhost.sock", &gateway, &message),
                  ERROR_SUCCESS)
            << message;
        process_->SetDeviceGateway(gateway);
    }
    void TearDown() override {
        scope_.reset();
        process_.reset();
        host_.reset();
        std::filesystem::remove_all(state_);
        std::filesystem::remove(script_);
    }

    std::filesystem::path state_;
    std::filesystem::path script_;
    std::unique_ptr<Program> host_;
    qvx::RealClock clock_;
    std::unique_ptr<reg::Store> store_ = reg::testing::MemoryStore();
    std::unique_ptr<win::Process> process_;
    std::optional<win::ProcessScope> scope_;
};

TEST_F(OverlappedSocketTest, APendingRawReadIsCancelledByCancelIo) {
    const HANDLE touch = win::CreateFile("\\\\.\\QvxTch0", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         win::FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(touch, INVALID_HANDLE_VALUE) << win::LastHostConnectionMessage();
    DWORD count = 0;
    ASSERT_TRUE(win::DeviceIoControl(touch, qvxtch::IOCTL_QVX_OPEN_SESSION, nullptr, 0, nullptr, 0,
                                     &count, nullptr));

    OVERLAPPED read{};
    read.hEvent = win::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::uint8_t raw[16] = {};
    EXPECT_FALSE(win::DeviceIoControl(touch, qvxtch::IOCTL_QVX_RAW_READ, nullptr, 0, raw,
                                      sizeof raw, &count, &read));
    EXPECT_EQ(win::GetLastError(), ERROR_IO_PENDING);

    // The version, asked from the same thread while the read waits, comes back.
    OVERLAPPED version{};
    std::vector<std::uint8_t> bytes(8, 0xEE);
    EXPECT_FALSE(win::DeviceIoControl(touch, qvxtch::IOCTL_QVX_GET_VERSION, nullptr, 0,
                                      bytes.data(), 8, &count, &version));
    EXPECT_EQ(win::GetLastError(), ERROR_IO_PENDING);
    EXPECT_TRUE(win::GetOverlappedResult(touch, &version, &count, TRUE));
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(bytes, kVersionBytes);
    EXPECT_FALSE(win::GetOverlappedResult(touch, &read, &count, FALSE));
    EXPECT_EQ(win::GetLastError(), ERROR_IO_INCOMPLETE);

    EXPECT_TRUE(win::CancelIo(touch));
    // A host that hangs is killed, so that the lost connection ends the read.
    if (win::WaitForSingleObject(read.hEvent, kGenerousMs) != WAIT_OBJECT_0) host_->Signal(SIGKILL);
    EXPECT_FALSE(win::GetOverlappedResult(touch, &read, &count, TRUE));
    EXPECT_EQ(win::GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(count, 0u);

    // The handle and its session go on.
    count = 0;
    EXPECT_TRUE(win::DeviceIoControl(touch, qvxtch::IOCTL_QVX_GET_VERSION, nullptr, 0, bytes.data(),
                                     8, &count, nullptr));
    EXPECT_EQ(count, 8u);
    EXPECT_TRUE(win::CloseHandle(touch));
    EXPECT_TRUE(win::CloseHandle(read.hEvent));
}

}  // namespace
}  // namespace qvx::host::testing
