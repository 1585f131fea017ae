// A simulated controller on a COM port of the kernel stand-in, through the simulated line on the
// virtual clock: user mode opens the port and exchanges the "Z" command as the controller search
// does; at the controller's own rate and format it answers "0", at any other the characters are
// garbled on the way and no answer comes back.
#include "sim/line_device_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/kernel.h"
#include "platform/nt/user_process.h"
#include "sim/controller.h"

namespace sim {
namespace {

using namespace nt;
using std::chrono::microseconds;
using std::chrono::milliseconds;

template <class Record>
std::vector<std::uint8_t> AsBytes(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

struct PortSetting {
    const char* name;
    ULONG baud;
    SERIAL_LINE_CONTROL line_control;
    std::string reply;  // what a 3-byte read brings back within 200 ms
};

class ControllerOnComPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(qvx::drivers::LoadSerialDriver(
                      kernel_, {qvx::drivers::SerialPortConfig::Simulated(2, adapter_)}, &serial_),
                  STATUS_SUCCESS);
        ASSERT_EQ(process_->CreateFile(u"\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE, 0, &com_),
                  STATUS_SUCCESS);
    }
    void TearDown() override {
        process_.reset();
        kernel_.drivers().Unload(serial_);
    }
    NTSTATUS Control(ULONG code, const std::vector<std::uint8_t>& input) {
        return process_->DeviceIoControl(com_, code, input, {}).status;
    }
    // Sends SOH "Z" CR and reads up to three bytes.
    std::string ExchangeZ() {
        const std::string command = "\x01Z\r";
        process_->WriteFile(
            com_, {reinterpret_cast<const std::uint8_t*>(command.data()), command.size()});
        std::vector<std::uint8_t> reply(3);
        const IoResult read = process_->ReadFile(com_, reply);
        return std::string(reply.begin(), reply.begin() + read.information);
    }

    qvx::VirtualClock clock_;
    Kernel kernel_{clock_};
    // A KR3 answering at 9600 baud, N81.
    Controller controller_{clock_, ControllerOptions{}};
    LineDeviceAdapter adapter_{controller_, "KR3"};
    DRIVER_OBJECT* serial_ = nullptr;
    std::unique_ptr<UserProcess> process_ = std::make_unique<UserProcess>(kernel_, "search", "");
    HANDLE com_ = nullptr;
};

TEST_F(ControllerOnComPort, AnswersZeroAfterTheCharactersTookTheirTimeOnTheWire) {
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_BAUD_RATE, AsBytes(SERIAL_BAUD_RATE{9600})), STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_TIMEOUTS, AsBytes(SERIAL_TIMEOUTS{0, 0, 200, 0, 500})),
              STATUS_SUCCESS);
    EXPECT_EQ(ExchangeZ(),
              "\x01"
              "0\r");
    // Three characters out (3 x 10 / 9600 s = 3.125 ms), the controller's 2 ms, three back.
    EXPECT_EQ(clock_.now(), microseconds(8250));
}

const PortSetting kSettings[] = {
    {"TheControllersOwn",
     9600,
     {STOP_BIT_1, NO_PARITY, 8},
     "\x01"
     "0\r"},
    // SOH and CR gain their parity bit as bit 7 at the controller: no frame, no answer.
    {"SevenEvenOne", 9600, {STOP_BIT_1, EVEN_PARITY, 7}, ""},
    {"EightOddOne", 9600, {STOP_BIT_1, ODD_PARITY, 8}, ""},
    {"HalfTheRate", 4800, {STOP_BIT_1, NO_PARITY, 8}, ""},
    {"TwiceTheRate", 19200, {STOP_BIT_1, NO_PARITY, 8}, ""},
    {"AFifthOfTheRate", 1200, {STOP_BIT_1, NO_PARITY, 8}, ""},
};

class PortSettings : public ControllerOnComPort,
                     public ::testing::WithParamInterface<PortSetting> {};

TEST_P(PortSettings, OnlyTheControllersOwnSettingGetsAnAnswer) {
    const PortSetting& c = GetParam();
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_BAUD_RATE, AsBytes(SERIAL_BAUD_RATE{c.baud})),
              STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_LINE_CONTROL, AsBytes(c.line_control)), STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_TIMEOUTS, AsBytes(SERIAL_TIMEOUTS{0, 0, 200, 0, 500})),
              STATUS_SUCCESS);
    EXPECT_EQ(ExchangeZ(), c.reply);
}

INSTANTIATE_TEST_SUITE_P(LineDeviceAdapter, PortSettings, ::testing::ValuesIn(kSettings),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ControllerOnComPort, ItsCharactersAreGarbledTowardsAPortAtAnotherFormat) {
    // The port reads seven data bits and even parity; the controller sends eight bits, no
    // parity, so its bit 7 lands where the port expects parity: 0xC1 and 0x41 both arrive as
    // 0x41 "A" (the first with a parity error, which the port passes on as it came).
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_LINE_CONTROL,
                      AsBytes(SERIAL_LINE_CONTROL{STOP_BIT_1, EVEN_PARITY, 7})),
              STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_TIMEOUTS, AsBytes(SERIAL_TIMEOUTS{0, 0, 200, 0, 500})),
              STATUS_SUCCESS);
    const std::uint8_t noise[] = {0xC1, 0x41};
    controller_.inject(noise);
    std::vector<std::uint8_t> got(2);
    const IoResult read = process_->ReadFile(com_, got);
    EXPECT_EQ(read.information, 2u);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x41, 0x41}));
}

TEST(ToLineSettings, CarriesRateParityDataAndStopBits) {
    qvx::backends::LineFormat format;
    format.baud_rate = 19200;
    format.line_control = {qvx::backends::StopBits::Two, qvx::backends::Parity::Odd, 7};
    EXPECT_EQ(ToLineSettings(format), (LineSettings{19200, 7, Parity::kOdd, 2}));
}

}  // namespace
}  // namespace sim
