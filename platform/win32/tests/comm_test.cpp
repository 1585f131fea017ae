// The serial port functions on a COM port of an in-process kernel: settings reaching the line
// (the format and rate the far end hears), settings the port refuses, reads ended by their
// time-outs on the virtual clock, purges, the queue status, the modem lines, and a simulated
// controller that answers only once the port is set to its format.
#include "platform/win32/comm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backends/line_device.h"
#include "platform/base/timer_queue.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/drivers/serial_port.h"
#include "platform/nt/kernel.h"
#include "platform/win32/device_io.h"
#include "platform/win32/files.h"
#include "platform/win32/kernel_gateway.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"
#include "sim/controller.h"
#include "sim/line_device_adapter.h"

namespace win {
namespace {

using qvx::backends::LineControl;
using qvx::backends::LineFormat;
using qvx::backends::Parity;
using qvx::backends::StopBits;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr DWORD kMaxDword = 0xFFFFFFFF;

// The far end of the line: keeps what it hears and the format of the last character, and sends
// text when told, at the host's format.
class FarEnd final : public qvx::backends::LineDevice {
  public:
    explicit FarEnd(qvx::Clock& clock) : clock_(clock), timers_(clock, "far end") {}
    std::string name() const override { return "far end"; }
    void receive(std::span<const std::uint8_t> bytes, const LineFormat& sent_at) override {
        clock_.update([&] {
            heard_.append(bytes.begin(), bytes.end());
            heard_format_ = sent_at;
        });
    }
    void attach(qvx::backends::LineDeviceSink* sink) override {
        std::lock_guard held(mutex_);
        sink_ = sink;
    }
    // Starts sending `text` after `delay`: at 10000 baud 8N1 one character a millisecond.
    void SendAfter(milliseconds delay, std::string text) {
        timers_.schedule_after(delay, nanoseconds(0), [this, text] {
            std::lock_guard held(mutex_);
            if (sink_ == nullptr) return;
            sink_->transmit({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                            text.size(), sink_->host_format());
        });
    }
    std::string heard() {
        auto held = clock_.lock();
        return heard_;
    }
    std::optional<LineFormat> heard_format() {
        auto held = clock_.lock();
        return heard_format_;
    }

  private:
    qvx::Clock& clock_;
    std::mutex mutex_;
    qvx::backends::LineDeviceSink* sink_ = nullptr;  // guarded by mutex_
    std::string heard_;                              // guarded by the clock's lock
    std::optional<LineFormat> heard_format_;         // guarded by the clock's lock
    qvx::TimerQueue timers_;
};

// A user's process whose device handles go into a kernel with the serial driver, COM1 on a line
// to `device`, opened as `com_`.
class CommTest : public ::testing::Test {
  protected:
    void Open(qvx::backends::LineDevice& device) {
        ConnectToKernel(*process_, kernel_);
        scope_.emplace(*process_);
        ASSERT_EQ(qvx::drivers::LoadSerialDriver(
                      kernel_, {qvx::drivers::SerialPortConfig::Simulated(1, device)}, &driver_),
                  STATUS_SUCCESS);
        com_ = CreateFile("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
        ASSERT_NE(com_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (com_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(com_));
        }
        scope_.reset();
        process_.reset();
        if (driver_ != nullptr) kernel_.drivers().Unload(driver_);
        kernel_.Shutdown();
    }
    // The line's settings as the driver holds them (what the port's modem lines show).
    qvx::backends::SerialLineSettings LineSettings() {
        return qvx::drivers::PortOf(driver_->DeviceObject)->line->settings();
    }
    DCB State() {
        DCB dcb{};
        EXPECT_TRUE(GetCommState(com_, &dcb));
        return dcb;
    }
    void SetTimeouts(const COMMTIMEOUTS& timeouts) {
        ASSERT_TRUE(SetCommTimeouts(com_, &timeouts));
    }
    // 10000 baud 8N1: one character takes exactly 1 ms on the wire.
    void SetMillisecondCharacters() {
        DCB dcb = State();
        dcb.BaudRate = 10000;
        ASSERT_TRUE(SetCommState(com_, &dcb));
    }
    nanoseconds Now() { return machine_.clock().now(); }

    testing::TestMachine machine_;
    nt::Kernel kernel_{machine_.clock()};
    std::unique_ptr<Process> process_ = machine_.UserProcess(1000);
    std::optional<ProcessScope> scope_;
    nt::DRIVER_OBJECT* driver_ = nullptr;
    HANDLE com_ = INVALID_HANDLE_VALUE;
};

class CommFarEndTest : public CommTest {
  protected:
    void SetUp() override { Open(far_end_); }
    FarEnd far_end_{machine_.clock()};
};

// Cases are named in test names and failures by their names rather than their bytes.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.name;
}

bool SameDcb(const DCB& a, const DCB& b) {
    return std::memcmp(&a, &b, sizeof(DCB)) == 0;
}

std::string Describe(const DCB& d) {
    std::ostringstream text;
    text << "{" << d.BaudRate << " baud, " << int{d.ByteSize} << " data, parity " << int{d.Parity}
         << ", stop " << int{d.StopBits} << ", dtr " << d.fDtrControl << " rts " << d.fRtsControl
         << " cts " << d.fOutxCtsFlow << " dsr " << d.fOutxDsrFlow << " sens " << d.fDsrSensitivity
         << " xcont " << d.fTXContinueOnXoff << " outx " << d.fOutX << " inx " << d.fInX << " errc "
         << d.fErrorChar << " null " << d.fNull << " abort " << d.fAbortOnError << ", limits "
         << d.XonLim << "/" << d.XoffLim << ", chars";
    for (const char c : {d.XonChar, d.XoffChar, d.ErrorChar, d.EofChar, d.EvtChar})
        text << " " << int{static_cast<BYTE>(c)};
    return text.str() + "}";
}

// A port as it opens: 9600 baud 8N1, DTR and RTS raised, XON 0x11, XOFF 0x13, no flow control.
DCB OpenedPort() {
    DCB d{};
    d.DCBlength = 28;
    d.BaudRate = 9600;
    d.fBinary = 1;
    d.fParity = 1;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}

TEST_F(CommFarEndTest, APortOpensAt9600Baud8N1WithDtrAndRtsRaised) {
    const DCB state = State();
    EXPECT_TRUE(SameDcb(state, OpenedPort())) << Describe(state);
}

struct StateCase {
    const char* name;
    void (*change)(DCB&);
    LineFormat heard;              // the format the far end hears a character at
    nt::SERIAL_HANDFLOW handflow;  // the driver's flow-control record
};
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

const StateCase kStates[] = {
    {"E71At19200",
     [](DCB& d) {
         d.BaudRate = CBR_19200;
         d.ByteSize = 7;
         d.Parity = EVENPARITY;
     },
     {19200, {StopBits::One, Parity::Even, 7}},
     {0x01, 0x40, 0, 0}},
    {"O72At1200",
     [](DCB& d) {
         d.BaudRate = CBR_1200;
         d.ByteSize = 7;
         d.Parity = ODDPARITY;
         d.StopBits = TWOSTOPBITS;
     },
     {1200, {StopBits::Two, Parity::Odd, 7}},
     {0x01, 0x40, 0, 0}},
    {"FiveDataBitsMarkParityOneAndAHalfStopBits",
     [](DCB& d) {
         d.BaudRate = CBR_4800;
         d.ByteSize = 5;
         d.Parity = MARKPARITY;
         d.StopBits = ONE5STOPBITS;
     },
     {4800, {StopBits::OnePointFive, Parity::Mark, 5}},
     {0x01, 0x40, 0, 0}},
    // The controller search's probe: XON/XOFF input flow control with limits of 100.
    {"XonXoffInputFlowControl",
     [](DCB& d) {
         d.BaudRate = CBR_2400;
         d.ByteSize = 8;
         d.Parity = SPACEPARITY;
         d.fInX = 1;
         d.fTXContinueOnXoff = 1;
         d.XonLim = 100;
         d.XoffLim = 100;
     },
     {2400, {StopBits::One, Parity::Space, 8}},
     // DTR control; XOFF continue, RTS control, auto receive.
     {0x01, 0x80000042, 100, 100}},
    {"HandshakesAndSpecialCharacters",
     [](DCB& d) {
         d.fOutX = 1;
         d.fOutxCtsFlow = 1;
         d.fOutxDsrFlow = 1;
         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
         d.fDsrSensitivity = 1;
         d.fErrorChar = 1;
         d.fNull = 1;
         d.fRtsControl = RTS_CONTROL_TOGGLE;
         d.fAbortOnError = 1;
         d.ErrorChar = '?';
         d.EofChar = 0x1A;
         d.EvtChar = '\n';
         d.XonChar = 0x05;
         d.XoffChar = 0x06;
     },
     {9600, {StopBits::One, Parity::None, 8}},
     // Error abort | DSR sensitivity | DSR and CTS handshake | DTR handshake; transmit toggle,
     // null stripping, error character, auto transmit.
     {0x8000005A, 0xCD, 0, 0}},
    {"DtrAndRtsOff",
     [](DCB& d) {
         d.fDtrControl = DTR_CONTROL_DISABLE;
         d.fRtsControl = RTS_CONTROL_DISABLE;
     },
     {9600, {StopBits::One, Parity::None, 8}},
     {0, 0, 0, 0}},
};

class CommState : public CommFarEndTest, public ::testing::WithParamInterface<StateCase> {};

// The settings read back as they were set, reach the driver as its records, and the far end
// hears the next character at the rate and format set.
TEST_P(CommState, ReadsBackAndReachesTheLine) {
    DCB wanted = OpenedPort();
    GetParam().change(wanted);
    DCB given = wanted;
    given.fBinary = 0;  // not looked at; read back as 1
    given.fParity = 0;
    given.DCBlength = 0;
    ASSERT_TRUE(SetCommState(com_, &given));
    const DCB back = State();
    EXPECT_TRUE(SameDcb(back, wanted)) << Describe(back) << " != " << Describe(wanted);

    nt::SERIAL_HANDFLOW handflow{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(com_, nt::IOCTL_SERIAL_GET_HANDFLOW, nullptr, 0, &handflow,
                                sizeof handflow, &returned, nullptr));
    EXPECT_EQ(handflow.ControlHandShake, GetParam().handflow.ControlHandShake);
    EXPECT_EQ(handflow.FlowReplace, GetParam().handflow.FlowReplace);
    EXPECT_EQ(handflow.XonLimit, GetParam().handflow.XonLimit);
    EXPECT_EQ(handflow.XoffLimit, GetParam().handflow.XoffLimit);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(com_, "U", 1, &written, nullptr));
    EXPECT_EQ(far_end_.heard(), "U");
    EXPECT_EQ(far_end_.heard_format(), GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(Comm, CommState, ::testing::ValuesIn(kStates), CaseName<StateCase>);

struct RefusedCase {
    const char* name;
    void (*change)(DCB&);
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// Each also asks for 4800 baud, which the port takes before it refuses the rest.
const RefusedCase kRefused[] = {
    {"NineDataBits", [](DCB& d) { d.ByteSize = 9; }},
    {"FourDataBits", [](DCB& d) { d.ByteSize = 4; }},
    {"ParityFive", [](DCB& d) { d.Parity = 5; }},
    {"StopBitsThree", [](DCB& d) { d.StopBits = 3; }},
    {"TwoStopBitsWithFiveDataBits",
     [](DCB& d) {
         d.ByteSize = 5;
         d.StopBits = TWOSTOPBITS;
     }},
    {"OneAndAHalfStopBitsWithEightDataBits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
    {"ZeroBaud", [](DCB& d) { d.BaudRate = 0; }},
    {"BothDtrModeBits", [](DCB& d) { d.fDtrControl = 3; }},
    {"XonAndXoffAlikeWithXonXoffInput",
     [](DCB& d) {
         d.fInX = 1;
         d.XoffChar = d.XonChar;
     }},
};

class RefusedState : public CommFarEndTest, public ::testing::WithParamInterface<RefusedCase> {};

// The call fails and the port keeps every setting it had: E71 at 19200 with XON 0x05.
TEST_P(RefusedState, FailsWithInvalidParameterAndLeavesThePortAsItWas) {
    DCB before = OpenedPort();
    before.BaudRate = CBR_19200;
    before.ByteSize = 7;
    before.Parity = EVENPARITY;
    before.XonChar = 0x05;
    ASSERT_TRUE(SetCommState(com_, &before));

    DCB refused = OpenedPort();
    refused.BaudRate = CBR_4800;
    GetParam().change(refused);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetCommState(com_, &refused));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const DCB after = State();
    EXPECT_TRUE(SameDcb(after, before)) << Describe(after);
    const qvx::backends::SerialLineSettings line = LineSettings();
    EXPECT_EQ(line.baud_rate, 19200u);
    EXPECT_EQ(line.line_control, (LineControl{StopBits::One, Parity::Even, 7}));
}

INSTANTIATE_TEST_SUITE_P(Comm, RefusedState, ::testing::ValuesIn(kRefused), CaseName<RefusedCase>);

struct Sent {
    int at_ms;
    const char* text;
};

struct TimeoutCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    std::vector<Sent> sent;  // each character takes 1 ms to arrive
    DWORD count;
    const char* read;
    int ends_at_ms;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

const TimeoutCase kTimeouts[] = {
    // 10 ms per byte asked for plus 100: 150 ms for 5 bytes; two arrived.
    {"TotalEndsItWithWhatArrived", {0, 10, 100, 0, 0}, {{0, "ab"}}, 5, "ab", 150},
    {"TotalWithNothingArrived", {0, 0, 70, 0, 0}, {}, 4, "", 70},
    {"CountArrivesBeforeTheTotal", {0, 0, 500, 0, 0}, {{0, "abcde"}}, 5, "abcde", 5},
    // "abc" is in by 3 ms; 20 ms without a byte end the read before "d" comes at 101 ms.
    {"IntervalAfterTheLastByte", {20, 0, 0, 0, 0}, {{0, "abc"}, {100, "d"}}, 10, "abc", 23},
    // The interval runs only once a byte has come: nothing arrives for 60 ms, then "xy".
    {"IntervalWaitsForTheFirstByte", {20, 0, 0, 0, 0}, {{60, "xy"}}, 10, "xy", 82},
    {"TotalBeforeTheInterval", {50, 0, 30, 0, 0}, {{0, "abc"}}, 10, "abc", 30},
    {"MaxIntervalAloneReturnsAtOnce", {kMaxDword, 0, 0, 0, 0}, {{5, "late"}}, 4, "", 0},
    // Interval and multiplier at the maximum: the first byte ends the read.
    {"ReturnOnTheFirstByte", {kMaxDword, kMaxDword, 200, 0, 0}, {{40, "xy"}}, 4, "x", 41},
    {"ReturnOnTheFirstByteTimesOut", {kMaxDword, kMaxDword, 200, 0, 0}, {}, 4, "", 200},
};

class TimedRead : public CommFarEndTest, public ::testing::WithParamInterface<TimeoutCase> {};

// ReadFile succeeds with the bytes that came, at the virtual millisecond the rules give.
TEST_P(TimedRead, EndsAsTheTimeoutsSay) {
    SetMillisecondCharacters();
    SetTimeouts(GetParam().timeouts);
    COMMTIMEOUTS back{};
    ASSERT_TRUE(GetCommTimeouts(com_, &back));
    EXPECT_EQ(std::memcmp(&back, &GetParam().timeouts, sizeof back), 0);
    for (const Sent& sent : GetParam().sent)
        far_end_.SendAfter(milliseconds(sent.at_ms), sent.text);

    const nanoseconds start = Now();
    char buffer[16] = {};
    DWORD read = 99;
    SetLastError(ERROR_INVALID_DATA);
    EXPECT_TRUE(ReadFile(com_, buffer, GetParam().count, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(std::string(buffer, read), GetParam().read);
    EXPECT_EQ(Now() - start, milliseconds(GetParam().ends_at_ms));
}

INSTANTIATE_TEST_SUITE_P(Comm, TimedRead, ::testing::ValuesIn(kTimeouts), CaseName<TimeoutCase>);

TEST_F(CommFarEndTest, AllThreeReadTimeoutsAtTheMaximumAreRefused) {
    const COMMTIMEOUTS kept{5, 6, 7, 8, 9};
    SetTimeouts(kept);
    const COMMTIMEOUTS refused{kMaxDword, kMaxDword, kMaxDword, 0, 0};
    EXPECT_FALSE(SetCommTimeouts(com_, &refused));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS back{};
    ASSERT_TRUE(GetCommTimeouts(com_, &back));
    EXPECT_EQ(std::memcmp(&back, &kept, sizeof back), 0);
}

// What came waits in the input queue until a receive clear drops it; later bytes are read.
TEST_F(CommFarEndTest, PurgeDropsTheInputQueue) {
    SetMillisecondCharacters();
    SetTimeouts({kMaxDword, 0, 0, 0, 0});
    far_end_.SendAfter(milliseconds(0), "hello");
    machine_.clock().run_for(milliseconds(10));

    DWORD errors = 99;
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(com_, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 5u);
    EXPECT_EQ(stat.cbOutQue, 0u);

    ASSERT_TRUE(PurgeComm(com_, PURGE_RXCLEAR | PURGE_TXCLEAR));
    ASSERT_TRUE(ClearCommError(com_, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);

    far_end_.SendAfter(milliseconds(0), "ok");
    machine_.clock().run_for(milliseconds(10));
    char buffer[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(com_, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "ok");
}

TEST_F(CommFarEndTest, PurgeWithoutAFlagOrWithAnUnknownOneIsRefused) {
    for (const DWORD flags : {DWORD{0}, DWORD{0x10}, PURGE_RXCLEAR | 0x100}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(PurgeComm(com_, flags)) << flags;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << flags;
    }
}

// 4100 bytes reach a 4096-byte input queue nobody reads: the queue overflows once.
TEST_F(CommFarEndTest, ClearCommErrorReportsAnInputOverflowOnce) {
    SetMillisecondCharacters();
    far_end_.SendAfter(milliseconds(0), std::string(4100, 'q'));
    machine_.clock().run_for(milliseconds(4200));

    DWORD errors = 0;
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(com_, &errors, &stat));
    EXPECT_EQ(errors, CE_RXOVER);
    EXPECT_EQ(stat.cbInQue, 4096u);
    ASSERT_TRUE(ClearCommError(com_, &errors, nullptr));
    EXPECT_EQ(errors, 0u);
}

TEST_F(CommFarEndTest, EscapeCommFunctionDropsAndRaisesDtrAndRts) {
    ASSERT_TRUE(EscapeCommFunction(com_, CLRDTR));
    EXPECT_FALSE(LineSettings().dtr);
    EXPECT_TRUE(LineSettings().rts);
    ASSERT_TRUE(EscapeCommFunction(com_, CLRRTS));
    EXPECT_FALSE(LineSettings().rts);
    ASSERT_TRUE(EscapeCommFunction(com_, SETDTR));
    EXPECT_TRUE(LineSettings().dtr);
    EXPECT_FALSE(LineSettings().rts);
    ASSERT_TRUE(EscapeCommFunction(com_, SETRTS));
    EXPECT_TRUE(LineSettings().rts);

    // A break is a request this port's driver does not serve; 10 is no function at all.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(EscapeCommFunction(com_, SETBREAK));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(EscapeCommFunction(com_, 10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The state's DTR and RTS modes set the lines even when they were changed by hand since.
TEST_F(CommFarEndTest, TheStatesDtrAndRtsModesSetTheLines) {
    ASSERT_TRUE(EscapeCommFunction(com_, CLRDTR));
    ASSERT_TRUE(EscapeCommFunction(com_, CLRRTS));
    DCB dcb = OpenedPort();
    ASSERT_TRUE(SetCommState(com_, &dcb));
    EXPECT_TRUE(LineSettings().dtr);
    EXPECT_TRUE(LineSettings().rts);
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    ASSERT_TRUE(SetCommState(com_, &dcb));
    EXPECT_FALSE(LineSettings().dtr);
    EXPECT_TRUE(LineSettings().rts);
}

TEST_F(CommFarEndTest, MaskAndQueueSizesReachTheDriver) {
    ASSERT_TRUE(SetCommMask(com_, EV_RXCHAR));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(com_, &mask));
    EXPECT_EQ(mask, EV_RXCHAR);
    EXPECT_FALSE(SetCommMask(com_, 0x4000));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(SetupComm(com_, 128, 16));
    EXPECT_EQ(LineSettings().queue_sizes, (qvx::backends::QueueSizes{128, 16}));
}

// A wait for received characters ends when the first one arrives: sent at 30 ms, in at 31.
TEST_F(CommFarEndTest, WaitCommEventEndsWhenACharacterArrives) {
    SetMillisecondCharacters();
    DWORD events = 99;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WaitCommEvent(com_, &events, nullptr));  // no mask yet
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(SetCommMask(com_, EV_RXCHAR));
    far_end_.SendAfter(milliseconds(30), "z");
    const nanoseconds start = Now();
    ASSERT_TRUE(WaitCommEvent(com_, &events, nullptr));
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_EQ(Now() - start, milliseconds(31));
}

TEST_F(CommFarEndTest, CallsOnAHandleThatIsNoDeviceFail) {
    DCB dcb{};
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetCommState(nullptr, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(PurgeComm(reinterpret_cast<HANDLE>(0x7777), PURGE_RXCLEAR));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A KR3 that speaks E71 at 19200 baud, as the controller search finds it.
class CommControllerTest : public CommTest {
  protected:
    void SetUp() override { Open(adapter_); }

    // Sends SOH "Z" CR and reads three bytes, with 100 ms for the whole reply.
    std::string Probe() {
        EXPECT_TRUE(PurgeComm(com_, PURGE_RXCLEAR | PURGE_TXCLEAR));
        const COMMTIMEOUTS probing{0, 0, 100, 0, 500};
        EXPECT_TRUE(SetCommTimeouts(com_, &probing));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(com_, "\x01Z\r", 3, &written, nullptr));
        EXPECT_EQ(written, 3u);
        char reply[3] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(com_, reply, 3, &read, nullptr));
        return std::string(reply, read);
    }

    sim::ControllerOptions Options() {
        sim::ControllerOptions options;
        options.line = *sim::ParseLineFormat("E71", 19200);
        return options;
    }
    sim::Controller controller_{machine_.clock(), Options()};
    sim::LineDeviceAdapter adapter_{controller_, "KR3"};
};

TEST_F(CommControllerTest, TheControllerAnswersOnceThePortSpeaksItsFormat) {
    EXPECT_NE(Probe(),
              "\x01"
              "0\r");
    DCB dcb = State();
    dcb.BaudRate = CBR_19200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(com_, &dcb));
    EXPECT_EQ(Probe(),
              "\x01"
              "0\r");
}

}  // namespace
}  // namespace win
