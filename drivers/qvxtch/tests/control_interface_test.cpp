// The control device from user mode: buffer rules and private statuses of every code, the
// command session with its owner, its command exchange and raw reads, version and status.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "drivers/qvxtch/qvxtch_control.h"
#include "drivers/qvxtch/tests/qvxtch_fixture.h"

namespace qvxtch::testing {
namespace {

// The private status codes, cast once to NTSTATUS so that expectations compare them directly with
// the status of an IoResult.
constexpr NTSTATUS kSessionOpen = static_cast<NTSTATUS>(kStatusSessionOpen);
constexpr NTSTATUS kNotOwner = static_cast<NTSTATUS>(kStatusNotOwner);
constexpr NTSTATUS kReadPending = static_cast<NTSTATUS>(kStatusReadPending);
constexpr NTSTATUS kTimeout = static_cast<NTSTATUS>(kStatusTimeout);

// Builds the open-session input as the raw bytes of a value-initialized SessionOpen: the owner's
// UTF-16 units are copied at two bytes each without a terminator, so the zero fill ends the name,
// and the owner must fit within owner_name.
std::vector<std::uint8_t> SessionOpenInput(const std::u16string& owner, std::int32_t timeout_ms) {
    SessionOpen open{};
    std::memcpy(open.owner_name, owner.data(), owner.size() * 2);
    open.byte_timeout_ms = timeout_ms;
    std::vector<std::uint8_t> input(sizeof open);
    std::memcpy(input.data(), &open, sizeof open);
    return input;
}

// Each test starts with one simulated controller on port 1, the driver booted and started on it,
// and one control handle open without a session.
class ControlInterfaceTest : public QvxTchTest {
  protected:
    void SetUp() override {
        controller_ = &AddController(1);
        Boot(OneTouchscreen());
        RunUntilStarted();
        handle_ = OpenControl();
    }

    sim::Controller* controller_ = nullptr;
    HANDLE handle_ = nullptr;
};

// One row of the buffer-rule table: input_size bytes of 'Z' are sent and output_size bytes of
// output are offered, after a session is opened on the same handle when in_session is set.
struct BufferCase {
    const char* name;
    std::uint32_t code;
    std::size_t input_size;
    std::size_t output_size;
    bool in_session;
    NTSTATUS expected;
};

class BufferRuleTest : public ControlInterfaceTest,
                       public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferRuleTest, StatusFollowsTheCodesBufferRule) {
    const BufferCase& c = GetParam();
    if (c.in_session) {
        // An open with no input at all is accepted here, while the table's 5-byte input is refused
        // for its size.
        ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    }
    const std::vector<std::uint8_t> input(c.input_size, 'Z');
    EXPECT_EQ(Control(handle_, c.code, input, c.output_size).status, c.expected) << c.name;
}

// Version's output must be exactly 8 bytes, status refuses fewer than 20 and owner name fewer than
// 128; adding 1 or 3 to a built code gives a value that is no function, as do numbers outside the
// ranges; every session code answers kNotOwner without a session, and even the owner's own handle
// cannot open a second session.
const BufferCase kBufferCases[] = {
    {"version exact", IOCTL_QVX_GET_VERSION, 0, 8, false, STATUS_SUCCESS},
    {"version short", IOCTL_QVX_GET_VERSION, 0, 7, false, STATUS_INVALID_BUFFER_SIZE},
    {"version long", IOCTL_QVX_GET_VERSION, 0, 9, false, STATUS_INVALID_BUFFER_SIZE},
    {"status exact", IOCTL_QVX_GET_STATUS, 0, 20, false, STATUS_SUCCESS},
    {"status short", IOCTL_QVX_GET_STATUS, 0, 19, false, STATUS_INVALID_BUFFER_SIZE},
    {"owner name exact", IOCTL_QVX_GET_OWNER_NAME, 0, 128, false, STATUS_SUCCESS},
    {"owner name 100", IOCTL_QVX_GET_OWNER_NAME, 0, 100, false, STATUS_INVALID_BUFFER_SIZE},
    {"pointer on", IOCTL_QVX_POINTER_ON, 0, 0, false, STATUS_SUCCESS},
    {"pointer off", IOCTL_QVX_POINTER_OFF, 0, 0, false, STATUS_SUCCESS},
    {"accepted 0x833", ControlCode(0x833), 0, 0, false, STATUS_SUCCESS},
    {"accepted 0x837", ControlCode(0x837), 0, 0, false, STATUS_SUCCESS},
    {"legacy 0x831", LegacyControlCode(0x831), 0, 0, false, STATUS_SUCCESS},
    {"legacy 0x833", LegacyControlCode(0x833), 0, 0, false, STATUS_SUCCESS},
    {"accepted range, not a function", ControlCode(0x835) + 1, 0, 0, false,
     STATUS_INVALID_PARAMETER},
    {"legacy range, not a function", LegacyControlCode(0x832) + 3, 0, 0, false,
     STATUS_INVALID_PARAMETER},
    {"unknown 0x839", ControlCode(0x839), 0, 0, false, STATUS_INVALID_PARAMETER},
    {"unknown 0x812", ControlCode(0x812), 0, 0, false, STATUS_INVALID_PARAMETER},
    {"open with 5 bytes", IOCTL_QVX_OPEN_SESSION, 5, 0, false, STATUS_INVALID_BUFFER_SIZE},
    {"is owner, no session", IOCTL_QVX_IS_OWNER, 0, 0, false, kNotOwner},
    {"close, no session", IOCTL_QVX_CLOSE_SESSION, 0, 0, false, kNotOwner},
    {"command, no session", IOCTL_QVX_SEND_COMMAND, 1, 0, false, kNotOwner},
    {"reply, no session", IOCTL_QVX_READ_REPLY, 0, 10, false, kNotOwner},
    {"line, no session", IOCTL_QVX_READ_LINE, 0, 10, false, kNotOwner},
    {"write line, no session", IOCTL_QVX_WRITE_LINE, 1, 0, false, kNotOwner},
    {"raw read, no session", IOCTL_QVX_RAW_READ, 0, 10, false, kNotOwner},
    {"raw write, no session", IOCTL_QVX_RAW_WRITE, 1, 0, false, kNotOwner},
    {"time-out, no session", IOCTL_QVX_SET_BYTE_TIMEOUT, 4, 0, false, kNotOwner},
    {"second open", IOCTL_QVX_OPEN_SESSION, 0, 0, true, kSessionOpen},
    {"is owner", IOCTL_QVX_IS_OWNER, 0, 0, true, STATUS_SUCCESS},
    {"time-out 4 bytes", IOCTL_QVX_SET_BYTE_TIMEOUT, 4, 0, true, STATUS_SUCCESS},
    {"time-out 3 bytes", IOCTL_QVX_SET_BYTE_TIMEOUT, 3, 0, true, STATUS_INVALID_BUFFER_SIZE},
    {"empty command", IOCTL_QVX_SEND_COMMAND, 0, 0, true, STATUS_INVALID_BUFFER_SIZE},
    {"reply without room", IOCTL_QVX_READ_REPLY, 0, 0, true, STATUS_INVALID_BUFFER_SIZE},
    {"line without room", IOCTL_QVX_READ_LINE, 0, 0, true, STATUS_INVALID_BUFFER_SIZE},
    {"empty write line", IOCTL_QVX_WRITE_LINE, 0, 0, true, STATUS_INVALID_BUFFER_SIZE},
};
INSTANTIATE_TEST_SUITE_P(Codes, BufferRuleTest, ::testing::ValuesIn(kBufferCases), CaseNamed());

// Read as four little-endian 16-bit values, the eight bytes are 5, 50, 1 and 2.
TEST_F(ControlInterfaceTest, VersionIsFiveFiftyOneTwo) {
    std::vector<std::uint8_t> out;
    ASSERT_EQ(Control(handle_, IOCTL_QVX_GET_VERSION, {}, 8, &out).information, 8u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{5, 0, 50, 0, 1, 0, 2, 0}));
}

// A tap and then a resting finger give two touchdowns; the sum over both kinds is checked, so the
// test holds whichever kind a finger touch is counted under, and after the lift and POINTER_OFF,
// touching and pointer_enabled both read 0.
TEST_F(ControlInterfaceTest, StatusCountsTouchdownsByKindAndShowsOutput) {
    Tap(*controller_);
    for (int report = 0; report < 5; ++report) {  // a finger resting: reports every 20 ms
        controller_->touch({500, 500}, sim::TouchKind::kFinger);
        clock_.run_for(20ms);
    }
    std::vector<std::uint8_t> out;
    ASSERT_EQ(Control(handle_, IOCTL_QVX_GET_STATUS, {}, 20, &out).status, STATUS_SUCCESS);
    TouchStatus status{};
    std::memcpy(&status, out.data(), sizeof status);
    EXPECT_EQ(status.touching, 1);
    EXPECT_EQ(status.kind0_touchdowns + status.kind1_touchdowns, 2u);
    EXPECT_EQ(status.pointer_enabled, 1);

    controller_->lift(true);
    clock_.run_for(100ms);
    Control(handle_, IOCTL_QVX_POINTER_OFF);
    Control(handle_, IOCTL_QVX_GET_STATUS, {}, 20, &out);
    std::memcpy(&status, out.data(), sizeof status);
    EXPECT_EQ(status.touching, 0);
    EXPECT_EQ(status.pointer_enabled, 0);
}

// The owner is whichever handle opened the session: another handle of the same process can neither
// open, query ownership nor close, yet it can read the owner's name.
TEST_F(ControlInterfaceTest, OneOwnerAtATimeByHandle) {
    HANDLE other = OpenControl();
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION, SessionOpenInput(u"calibrator", 500)).status,
              STATUS_SUCCESS);
    EXPECT_EQ(Control(other, IOCTL_QVX_OPEN_SESSION).status, kSessionOpen);
    EXPECT_EQ(Control(other, IOCTL_QVX_IS_OWNER).status, kNotOwner);
    EXPECT_EQ(Control(other, IOCTL_QVX_CLOSE_SESSION).status, kNotOwner);

    std::vector<std::uint8_t> name;
    ASSERT_EQ(Control(other, IOCTL_QVX_GET_OWNER_NAME, {}, 128, &name).status, STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data())), u"calibrator");

    // Closing the owner's handle ends the session; the other handle may then open one.
    EXPECT_EQ(process().CloseHandle(handle_), STATUS_SUCCESS);
    Control(other, IOCTL_QVX_GET_OWNER_NAME, {}, 128, &name);
    EXPECT_EQ(name, std::vector<std::uint8_t>(128, 0));
    EXPECT_EQ(Control(other, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
}

TEST_F(ControlInterfaceTest, CommandsAreFramedUnlessAlreadyFramed) {
    LineSpy& line = SpyOn(1);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION, SessionOpenInput(u"t", 1000)).status,
              STATUS_SUCCESS);
    // The sent bytes are cleared after the open, so line.sent() holds only the command's own
    // frame.
    line.clear_sent();
    std::vector<std::uint8_t> reply;
    nt::IoResult result = Control(handle_, IOCTL_QVX_SEND_COMMAND, Bytes("FT"), 80, &reply);
    ASSERT_EQ(result.status, STATUS_SUCCESS);
    // The reply's text excludes its terminating zero byte, which the next check finds just past
    // information.
    EXPECT_EQ(TextOf(reply, result.information), "0");
    EXPECT_EQ(reply[result.information], 0);
    // The literal is split because a hex escape takes every hex digit that follows, and \x01FT
    // would read as one escape; the same holds for \x01 followed by 0 further down.
    EXPECT_EQ(line.sent(),
              "\x01"
              "FT\r");

    line.clear_sent();
    // A command that already starts with 0x01 and ends with 0x0D goes out unchanged, with no
    // second frame around it.
    result = Control(handle_, IOCTL_QVX_SEND_COMMAND, Bytes("\x01Z\r"), 80, &reply);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(TextOf(reply, result.information), "0");
    EXPECT_EQ(line.sent(), "\x01Z\r");

    // A reply longer than the buffer keeps what fits, with its zero byte.
    result = Control(handle_, IOCTL_QVX_SEND_COMMAND, Bytes("OI"), 3, &reply);
    // With 3 bytes of room the reply keeps 2 characters plus the zero byte, so information is 2.
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 2u);

    line.clear_sent();
    // A line goes out as given plus its 0x0D; its reply is read without waiting for 0x01.
    EXPECT_EQ(Control(handle_, IOCTL_QVX_WRITE_LINE, Bytes("\x01MS")).status, STATUS_SUCCESS);
    EXPECT_EQ(Control(handle_, IOCTL_QVX_READ_LINE, {}, 10, &reply).information, 2u);
    EXPECT_EQ(line.sent(), "\x01MS\r");
    EXPECT_EQ(TextOf(reply, 2),
              "\x01"
              "0");
}

// With the controller silent and a 200 ms per-byte time-out, both a command's reply and a raw read
// end with the private time-out status instead of waiting on.
TEST_F(ControlInterfaceTest, NoReplyTimesOutAfterThePerByteTimeout) {
    controller_->set_answering(false);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION, SessionOpenInput(u"t", 200)).status,
              STATUS_SUCCESS);
    EXPECT_EQ(Control(handle_, IOCTL_QVX_SEND_COMMAND, Bytes("Z"), 10).status, kTimeout);
    EXPECT_EQ(Control(handle_, IOCTL_QVX_RAW_READ, {}, 10).status, kTimeout);
}

// The per-byte time-out T: the reply and line reads poll every 10 ms and give up after T ms
// of polling, T rounded up to a multiple of 10; a raw read carries T as its total time-out.
struct GiveUpCase {
    const char* name;
    std::uint32_t code;
    const char* input;
    std::int32_t timeout_ms;
    // The exact simulated time from the request's start to its end; the test's clock makes this
    // equality deterministic.
    qvx::Nanos gives_up_after;
};

class GiveUpTest : public ControlInterfaceTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(GiveUpTest, ASilentControllerTimesOutAtTheExactTime) {
    const GiveUpCase& c = GetParam();
    controller_->set_answering(false);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION, SessionOpenInput(u"t", c.timeout_ms)).status,
              STATUS_SUCCESS);
    const qvx::Nanos start = clock_.now();
    EXPECT_EQ(Control(handle_, c.code, Bytes(c.input), 10).status, kTimeout);
    EXPECT_EQ(clock_.now() - start, c.gives_up_after);
}

// Worked: 25 ms polls at 10, 20 and 30 and gives up at 30; 1 ms gives up at the first poll, 10; 41
// ms at 50; 200 and 90 are already multiples of 10; the raw read keeps 25 ms because the port
// applies it as a total time-out.
const GiveUpCase kGiveUpCases[] = {
    {"reply, 200 ms", IOCTL_QVX_READ_REPLY, "", 200, 200ms},
    {"reply, 25 ms polls to 30", IOCTL_QVX_READ_REPLY, "", 25, 30ms},
    {"reply, 1 ms polls to 10", IOCTL_QVX_READ_REPLY, "", 1, 10ms},
    {"line, 41 ms polls to 50", IOCTL_QVX_READ_LINE, "", 41, 50ms},
    {"command's reply, 90 ms", IOCTL_QVX_SEND_COMMAND, "Z", 90, 90ms},
    {"raw read, 25 ms", IOCTL_QVX_RAW_READ, "", 25, 25ms},
};
INSTANTIATE_TEST_SUITE_P(Timeouts, GiveUpTest, ::testing::ValuesIn(kGiveUpCases), CaseNamed());

// What a session leaves unread is dropped when it closes: a touch during the session never
// becomes pointer input afterwards.
TEST_F(ControlInterfaceTest, ClosingTheSessionDropsWhatItLeftUnread) {
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    // Two reports, so that the first is complete for the decoder; both wait in the port's
    // receive queue.
    controller_->touch({1024, 1024}, sim::TouchKind::kFinger);
    clock_.run_for(20ms);
    controller_->touch({1024, 1024}, sim::TouchKind::kFinger);
    clock_.run_for(20ms);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_CLOSE_SESSION).status, STATUS_SUCCESS);
    clock_.run_for(500ms);
    // Half a second after the close nothing has become pointer input, and a tap afterwards gives
    // just its own down and up records.
    EXPECT_TRUE(Records().empty());
    Tap(*controller_);
    EXPECT_EQ(Records().size(), 2u);
}

// A start-of-reply byte that no command waits for makes the decoder skip what follows (up to
// 50 bytes or a 0x0D); the end of a session starts the decoder afresh.
TEST_F(ControlInterfaceTest, ClosingTheSessionStartsTheDecoderAfresh) {
    // A lone start-of-reply byte before any session starts the decoder's skip; without the fresh
    // start at the session's close, the tap's report bytes would fall into that skip and give no
    // records.
    controller_->inject(Bytes("\x01"));
    clock_.run_for(20ms);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_CLOSE_SESSION).status, STATUS_SUCCESS);
    Tap(*controller_);
    EXPECT_EQ(Records().size(), 2u);
}

// Both reload codes re-read the registry and apply it at once.
class ReloadCodeTest : public ControlInterfaceTest,
                       public ::testing::WithParamInterface<std::uint32_t> {};

// SwapMouseButton set under the default user's key 0000 makes a tap's down and up records carry
// the right button once the reload has applied it.
TEST_P(ReloadCodeTest, AReloadAppliesTheNewValues) {
    testing_support::RegistryLayout swapped;
    swapped.user(".DEFAULT", "0000", {testing_support::Dword("SwapMouseButton", 1)});
    WriteRegistry(swapped);
    EXPECT_EQ(Control(handle_, GetParam()).status, STATUS_SUCCESS);
    Tap(*controller_);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[0].button_flags, qvx::backends::kRightButtonDown);
    EXPECT_EQ(Records()[1].button_flags, qvx::backends::kRightButtonUp);
}

// The current reload code and its legacy number each run the same test.
INSTANTIATE_TEST_SUITE_P(Codes, ReloadCodeTest,
                         ::testing::Values(IOCTL_QVX_RELOAD, IOCTL_QVX_LEGACY_RELOAD));

// The touch report waits in the port's queue; the raw read offers 50 bytes, and with 5 queued it
// takes all 5 in one read, since more than one queued byte means all of them, capped at the room;
// the session keeps the touch from becoming records, while after the close a tap does.
TEST_F(ControlInterfaceTest, ASessionTakesTheTouchesUntilItCloses) {
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION, SessionOpenInput(u"t", 100)).status,
              STATUS_SUCCESS);
    controller_->touch({1024, 1024}, sim::TouchKind::kFinger);
    clock_.run_for(50ms);
    std::vector<std::uint8_t> raw;
    const nt::IoResult read = Control(handle_, IOCTL_QVX_RAW_READ, {}, 50, &raw);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.information, 5u);  // the touch report, as the controller sent it
    EXPECT_TRUE(Records().empty());
    controller_->lift(true);
    clock_.run_for(50ms);

    ASSERT_EQ(Control(handle_, IOCTL_QVX_CLOSE_SESSION).status, STATUS_SUCCESS);
    Tap(*controller_);
    EXPECT_EQ(Records().size(), 2u);
}

// The session holds one pending raw read: a second one from the same handle is refused at once
// with kReadPending, and closing the handle cancels the first instead of leaving it waiting.
TEST_F(ControlInterfaceTest, ASecondRawReadIsRefusedAndClosingCancelsThePendingOne) {
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    RunAside(handle_, IOCTL_QVX_RAW_READ, 10);
    clock_.run_for(5s);
    EXPECT_FALSE(AsideDone());  // no time-out: it waits for a byte
    EXPECT_EQ(Control(handle_, IOCTL_QVX_RAW_READ, {}, 10).status, kReadPending);
    EXPECT_EQ(process().CloseHandle(handle_), STATUS_SUCCESS);
    clock_.run_for(1s);
    ASSERT_TRUE(AsideDone());
    EXPECT_EQ(aside_result_->status, STATUS_CANCELLED);
}

// With no per-byte time-out the reply read is still waiting after 30 s of simulated time; only the
// handle's close ends it, as cancelled.
TEST_F(ControlInterfaceTest, AReplyWithNoTimeoutWaitsForAByteOrTheHandleClosing) {
    controller_->set_answering(false);
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    RunAside(handle_, IOCTL_QVX_READ_REPLY, 20);
    clock_.run_for(30s);
    EXPECT_FALSE(AsideDone());
    EXPECT_EQ(process().CloseHandle(handle_), STATUS_SUCCESS);
    clock_.run_for(1s);
    ASSERT_TRUE(AsideDone());
    EXPECT_EQ(aside_result_->status, STATUS_CANCELLED);
}

// A reload re-reads the settings without ending the session, so the same handle is still its
// owner.
TEST_F(ControlInterfaceTest, ReloadKeepsTheSessionOwner) {
    ASSERT_EQ(Control(handle_, IOCTL_QVX_OPEN_SESSION).status, STATUS_SUCCESS);
    EXPECT_EQ(Control(handle_, IOCTL_QVX_RELOAD).status, STATUS_SUCCESS);
    EXPECT_EQ(Control(handle_, IOCTL_QVX_IS_OWNER).status, STATUS_SUCCESS);
}

}  // namespace
}  // namespace qvxtch::testing
