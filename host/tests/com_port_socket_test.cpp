// COM ports opened directly through qvxhost's socket, as the controller search opens them: the
// port QvxTch holds is denied, a port the PC lacks is not found, and a free port with a
// simulated controller is set to the controller's line format and spoken to with the serial
// functions, ReadFile and WriteFile. Every wait is for a reply, a line or an exit, bounded by a
// generous deadline; no duration is asserted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tests/program_under_test.h"
#include "platform/base/clock.h"
#include "platform/registry/store.h"
#include "platform/win32/comm.h"
#include "platform/win32/files.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace qvx::host::testing {
namespace {

// The framed commands and the status reply "0".
const std::string kProbe = "\x01Z\r";
const std::string kIdentify = "\x01OI\r";
const std::string kOk =
    "\x01"
    "0\r";

// COM1 a KR3 that QvxTch drives (playing the demo script), COM2 a KR3 nobody touches that
// answers at E71 and 19200 baud, no COM3. This test's process reaches the host's devices
// through its socket.
class ComPortSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::filesystem::path(::testing::TempDir()) /
                 ("qvxhost_com_state_" + std::to_string(getpid()));
        std::filesystem::remove_all(state_);
        host_ = std::make_unique<Program>(std::vector<std::string>{
            QVX_HOST_PROGRAM, "--output", "print", "--state-dir", state_.string(), "--com1",
            "sim:KR3", "--com2", "sim:KR3,format=E71,baud=19200,script=none"});
        ASSERT_TRUE(host_->started());
        const std::vector<std::string> start =
            ReadThrough(*host_, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
        ASSERT_TRUE(Has(start, "qvxhost: touchscreen 0: PortName COM1"));
        // QvxTch opens COM1 some time after the start; its first pointer record shows that it
        // holds the port.
        std::optional<std::string> line;
        while ((line = host_->ReadLine(In(kGenerous))) &&
               line->find(" left=") == std::string::npos) {
        }
        ASSERT_TRUE(line.has_value()) << "no touch came through COM1";

        ASSERT_EQ(reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
        process_ = std::make_unique<win::Process>(
            win::ProcessOptions{"com_port_socket_test", store_.get(), &clock_});
        std::shared_ptr<win::DeviceGateway> gateway;
        std::string message;
        ASSERT_EQ(win::ConnectToHostAt(host_->runtime_dir() / "qvxhost.sock", &gateway, &message),
                  ERROR_SUCCESS)
            << message;
        process_->SetDeviceGateway(gateway);
        scope_.emplace(*process_);
    }
    void TearDown() override {
        scope_.reset();
        process_.reset();
        host_.reset();
        std::filesystem::remove_all(state_);
    }

    static HANDLE OpenPort(const char* name, DWORD access) {
        return win::CreateFile(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    std::filesystem::path state_;
    std::unique_ptr<Program> host_;
    RealClock clock_;
    std::unique_ptr<reg::Store> store_;
    std::unique_ptr<win::Process> process_;
    std::optional<win::ProcessScope> scope_;
};

// Writes a framed command and reads up to `count` bytes of its reply: a read that ends by its
// total time-out succeeds with what came.
std::string Exchange(HANDLE port, const std::string& command, DWORD count) {
    EXPECT_TRUE(win::PurgeComm(port, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR));
    DWORD written = 0;
    EXPECT_TRUE(win::WriteFile(port, command.data(), static_cast<DWORD>(command.size()), &written,
                               nullptr));
    EXPECT_EQ(written, command.size());
    std::string reply(count, '\0');
    DWORD read = 99;
    EXPECT_TRUE(win::ReadFile(port, reply.data(), count, &read, nullptr));
    reply.resize(read);
    return reply;
}

struct OpenCase {
    const char* name;
    DWORD error;
};

// As the search lists ports: no access rights asked for, not shared, existing only.
TEST_F(ComPortSocketTest, HeldPortsAreDeniedAbsentOnesNotFoundFreeOnesOpen) {
    const OpenCase cases[] = {
        {"\\\\.\\COM1", ERROR_ACCESS_DENIED},
        {"\\\\.\\COM3", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\COM2", ERROR_SUCCESS},
    };
    for (const OpenCase& c : cases) {
        win::SetLastError(ERROR_INVALID_DATA);
        const HANDLE port = OpenPort(c.name, 0);
        EXPECT_EQ(win::GetLastError(), c.error) << c.name;
        EXPECT_EQ(port != INVALID_HANDLE_VALUE, c.error == ERROR_SUCCESS) << c.name;
        if (port != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(win::CloseHandle(port));
        }
    }
}

// The search's probe of a free port: 128 and 16 byte queues, receive events, DTR raised; at the
// port's own 9600 N81 the controller does not answer "0"; set to E71 at 19200 it does, and
// tells its identity.
TEST_F(ComPortSocketTest, AFreePortSetToTheControllersFormatAnswersItsCommands) {
    const HANDLE port = OpenPort("\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << win::GetLastError();
    ASSERT_TRUE(win::SetCommMask(port, win::EV_RXCHAR));
    ASSERT_TRUE(win::SetupComm(port, 128, 16));
    ASSERT_TRUE(win::EscapeCommFunction(port, win::SETDTR));
    win::DCB dcb{};
    ASSERT_TRUE(win::GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, win::NOPARITY);

    // Not the controller's format: whatever comes back within 300 ms is no "0".
    const win::COMMTIMEOUTS wrong_format{0, 0, 300, 0, 0};
    ASSERT_TRUE(win::SetCommTimeouts(port, &wrong_format));
    EXPECT_NE(Exchange(port, kProbe, 3), kOk);

    dcb.BaudRate = win::CBR_19200;
    dcb.ByteSize = 7;
    dcb.Parity = win::EVENPARITY;
    dcb.StopBits = win::ONESTOPBIT;
    dcb.fInX = 1;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    ASSERT_TRUE(win::SetCommState(port, &dcb));
    // The reply's three bytes end the read; the total only bounds a controller that is silent.
    const win::COMMTIMEOUTS until_count{0, 0, 30000, 0, 0};
    ASSERT_TRUE(win::SetCommTimeouts(port, &until_count));
    EXPECT_EQ(Exchange(port, kProbe, 3), kOk);

    // A text reply of unknown length: a 20-byte read ends half a second after the last byte
    // came, with the 8 bytes of the identity.
    const win::COMMTIMEOUTS after_last_byte{500, 0, 30000, 0, 0};
    ASSERT_TRUE(win::SetCommTimeouts(port, &after_last_byte));
    EXPECT_EQ(Exchange(port, kIdentify, 20), "\x01Q10620\r");

    // A format the port cannot send comes back refused through the socket; the port keeps E71.
    win::DCB nine_bits = dcb;
    nine_bits.ByteSize = 9;
    win::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(win::SetCommState(port, &nine_bits));
    EXPECT_EQ(win::GetLastError(), ERROR_INVALID_PARAMETER);

    win::DCB back{};
    ASSERT_TRUE(win::GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, win::EVENPARITY);
    EXPECT_EQ(back.fInX, 1u);
    DWORD errors = 99;
    win::COMSTAT stat{};
    ASSERT_TRUE(win::ClearCommError(port, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_TRUE(win::CloseHandle(port));
}

}  // namespace
}  // namespace qvx::host::testing
