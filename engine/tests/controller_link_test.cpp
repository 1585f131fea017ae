// The controller protocol against a simulated line on virtual time: line formats, read sizing,
// the command exchange, the start-up handshake and the initialisation sequence.
#include "engine/controller_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/tests/engine_recorder.h"
#include "engine/tests/fake_line.h"
#include "engine/tests/named_case.h"

namespace engine {
namespace {

using testing::PrintTo;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::EngineRecorder;
using testing::FakeLine;
using ::testing::IsEmpty;
using testing::kFakeFailure;
using testing::RecordingLog;

// line serves as both line arguments of the link and feeds received bytes to the engine. recorder
// collects the engine's outputs and log collects the error entries. line and link are built from
// members declared above them.
struct LinkFixture : ::testing::Test {
    EngineRecorder recorder;
    TouchEngine engine;
    FakeLine line{&engine};
    RecordingLog log;
    ControllerLink link{line, line, log, engine};

    void SetUp() override {
        // set_up must succeed with the recorder's callbacks and a readable configuration before
        // any test touches the link.
        ASSERT_TRUE(engine.set_up(recorder.callbacks(), testing::readable_config()));
    }
    // Opens COM1 at 9600 baud, starts the read loop and forgets the operations so far.
    void open_and_read() {
        ASSERT_EQ(link.open("COM1", 9600), kPortSuccess);
        link.start_reading();
        line.clear_ops();
    }
};

// --- Line formats ---

TEST_F(LinkFixture, OpenSetsFormatOneAt9600ThenAtTheConfiguredRate) {
    // Open first sets format 1 at 9600, then repeats timeouts, baud and line control at the
    // requested rate, here 19200.
    ASSERT_EQ(link.open("COM1", 19200), kPortSuccess);
    EXPECT_THAT(line.ops(), ElementsAre("open COM1", "timeouts 0", "baud 9600", "line 8/1",
                                        "timeouts 0", "baud 19200", "line 8/1"));
    EXPECT_TRUE(link.is_open());
}

TEST_F(LinkFixture, OpenFailureLeavesThePortClosed) {
    // The fake fails open with kFakeFailure. The link returns that status unchanged and issues
    // nothing after the open.
    line.fail("open", kFakeFailure);
    EXPECT_EQ(link.open("COM9", 9600), kFakeFailure);
    EXPECT_FALSE(link.is_open());
    EXPECT_THAT(line.ops(), ElementsAre("open COM9"));
}

// ops are the line operations expected after open_and_read has cleared them. log holds the entries
// written during set_format.
struct FormatCase {
    const char* name;
    int format;
    const char* failing_op;  // nullptr: nothing fails
    int result;
    std::vector<std::string> ops;
    std::vector<std::string> log;
};

class LineFormats : public LinkFixture, public ::testing::WithParamInterface<FormatCase> {};

// Formats map to data/stop bits as 1 = 8/1, 2 = 7/2, 3 = 8/2 and 4 = 7/1. A format outside 1..4 is
// refused with -100 before any line operation. A failing step stops the sequence and logs its own
// entry followed by the port name.
TEST_P(LineFormats, SetInOrderAndLogTheFailingStep) {
    const FormatCase& c = GetParam();
    open_and_read();
    if (c.failing_op != nullptr) line.fail(c.failing_op);
    EXPECT_EQ(link.set_format(c.format, 4800), c.result);
    EXPECT_THAT(line.ops(), ElementsAreArray(c.ops));
    EXPECT_THAT(log.entries, ElementsAreArray(c.log));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LineFormats,
    ::testing::Values(
        FormatCase{"Format1", 1, nullptr, 0, {"timeouts 0", "baud 4800", "line 8/1"}, {}},
        FormatCase{"Format2", 2, nullptr, 0, {"timeouts 0", "baud 4800", "line 7/2"}, {}},
        FormatCase{"Format3", 3, nullptr, 0, {"timeouts 0", "baud 4800", "line 8/2"}, {}},
        FormatCase{"Format4", 4, nullptr, 0, {"timeouts 0", "baud 4800", "line 7/1"}, {}},
        FormatCase{"FormatZeroRefused", 0, nullptr, -100, {}, {"E007000B COM1"}},
        FormatCase{"FormatFiveRefused", 5, nullptr, -100, {}, {"E007000B COM1"}},
        FormatCase{"TimeoutsFail", 1, "timeouts", -100, {"timeouts 0"}, {"E0070008 COM1"}},
        FormatCase{"BaudFails", 1, "baud", -100, {"timeouts 0", "baud 4800"}, {"E0070009 COM1"}},
        FormatCase{"LineControlFails",
                   2,
                   "line",
                   -100,
                   {"timeouts 0", "baud 4800", "line 7/2"},
                   {"E007000A COM1"}}),
    [](const auto& p) { return std::string(p.param.name); });

// With no port open, set_format returns -100 and the other two calls fail. Each call writes a log
// entry without a port name, and nothing reaches the line.
TEST_F(LinkFixture, OperationsWithoutAnOpenPortAreLogged) {
    EXPECT_EQ(link.set_format(1, 9600), -100);
    EXPECT_FALSE(port_succeeded(link.set_baud_rate(9600)));
    std::array<std::uint8_t, 10> reply{};
    EXPECT_FALSE(port_succeeded(link.send_command("Z", reply, 1000)));
    EXPECT_THAT(log.entries, ElementsAre("E0070007", "E0070009", "E0070007"));
    EXPECT_THAT(line.ops(), IsEmpty());
}

// --- Read loop ---

TEST_F(LinkFixture, ReadsAskForWhatTheDecoderWantsOrAllThatIsQueued) {
    open_and_read();  // one byte outstanding
    line.receive({0xC0, 0x00, 0x08, 0x00, 0x08, 0x80, 0x00, 0x08, 0x00, 0x08});
    // The outstanding read takes the header; then all 9 queued (more than the 4 wanted), then 5
    // for the next report.
    EXPECT_THAT(line.ops(), ElementsAre("read 9", "read 5"));
    // The touch report is passed on only once the lift-off header arrives. Both carry the
    // decoder's 128 and 1919, which is 2047 - 128.
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 1 1 128 1919", "pointer 3 1 128 1919"));
}

TEST_F(LinkFixture, ReadsAreAtMostOneBufferFull) {
    open_and_read();
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 25; ++i)
        bytes.insert(bytes.end(), {0x80, 0x00, 0x08, 0x00, 0x08});
    line.receive(bytes);
    // 125 bytes: the outstanding read takes the header, then 100 of the 124 queued, then the
    // last 24.
    EXPECT_THAT(line.ops(), ElementsAre("read 100", "read 24", "read 5"));
    // All 125 bytes are counted across the reads.
    EXPECT_EQ(engine.counters().bytes_received, 125u);
}

// A complete touch report is held until the next header. The decoder then wants 0 bytes, but the
// link still reads 1 so that it can see that header.
TEST_F(LinkFixture, HeldTouchReportWaitsForOneByte) {
    open_and_read();
    line.receive({0xC0, 0x00, 0x08, 0x00, 0x08});
    EXPECT_EQ(engine.bytes_wanted(), 0u);
    EXPECT_THAT(line.ops(), ElementsAre("read 4", "read 1"));
}

// set_read_timeout_ms only records the value. A timeouts operation comes before the next read and
// only when the value differs from the last one set. open set 0, so the first 250 appears once and
// 0 appears again only after that change.
TEST_F(LinkFixture, ReadTimeoutIsSetOnlyWhenItChanges) {
    open_and_read();
    link.set_read_timeout_ms(250);
    line.receive({0x80, 0x00, 0x08, 0x00, 0x08, 0x80});
    link.set_read_timeout_ms(0);
    line.receive({0x00, 0x08, 0x00, 0x08});
    EXPECT_THAT(line.ops(),
                ElementsAre("timeouts 250", "read 5", "read 4", "timeouts 0", "read 5"));
}

// Only one read may be outstanding. A second start_reading logs an entry and issues nothing.
TEST_F(LinkFixture, SecondReadWhileOneIsOutstandingIsRefused) {
    open_and_read();
    link.start_reading();
    EXPECT_THAT(log.entries, ElementsAre("E0070007"));
    EXPECT_THAT(line.ops(), IsEmpty());
}

// A read request that fails at once is logged and leaves no read outstanding.
TEST_F(LinkFixture, FailedReadIsLoggedAndNotOutstanding) {
    ASSERT_EQ(link.open("COM1", 9600), kPortSuccess);
    line.fail("read");
    link.start_reading();
    EXPECT_FALSE(link.read_outstanding());
    EXPECT_THAT(log.entries, ElementsAre("E0070007"));
}

// A port that fails reads fails the next one too: the loop stops instead of reading again at
// once, writes one entry per opening and tells the driver, which decides when to reopen.
TEST_F(LinkFixture, ReadThatFailsStopsTheLoopAndIsReportedOncePerOpening) {
    // The handler is a plain function with a context pointer. Here it counts its calls into
    // reported.
    int reported = 0;
    link.set_read_failure_handler([](void* count) { ++*static_cast<int*>(count); }, &reported);
    open_and_read();
    // After the first failed completion the loop stops. Starting and failing again within the same
    // opening adds neither a log entry nor a report.
    line.fail_read();
    EXPECT_FALSE(link.reading());
    EXPECT_THAT(line.ops(), IsEmpty()) << "no read issued after the failure";
    link.start_reading();
    line.fail_read();
    EXPECT_THAT(log.entries, ElementsAre("E0070007"));
    EXPECT_EQ(reported, 1);

    // Closing and reopening re-arms the once-per-opening report, so the next failure is logged and
    // reported again.
    link.close();
    open_and_read();
    line.fail_read();
    EXPECT_THAT(log.entries, ElementsAre("E0070007", "E0070007"));
    EXPECT_EQ(reported, 2);
}

TEST_F(LinkFixture, StoppedLoopIssuesNoReadsUntilStartedAgain) {
    open_and_read();
    // stop_reading cancels the outstanding read. Bytes that arrive meanwhile stay queued in the
    // fake and are not counted.
    link.stop_reading();
    line.receive({0x80, 0x00, 0x08, 0x00, 0x08});
    EXPECT_THAT(line.ops(), ElementsAre("cancel"));
    EXPECT_EQ(engine.counters().bytes_received, 0u);
    line.clear_ops();
    link.start_reading();
    line.advance(1);
    // The queued report is read: one byte, then the four still queued, then the next five.
    EXPECT_THAT(line.ops(), ElementsAre("read 1", "read 4", "read 5"));
    EXPECT_EQ(engine.counters().bytes_received, 5u);
}

TEST_F(LinkFixture, CloseCancelsTheRead) {
    open_and_read();
    // Close cancels the outstanding read before it closes the port.
    link.close();
    EXPECT_THAT(line.ops(), ElementsAre("cancel", "close"));
    EXPECT_FALSE(link.is_open());
}

// --- Command exchange ---

TEST_F(LinkFixture, ExchangeReturnsZeroWithTheReplyStored) {
    open_and_read();
    std::array<std::uint8_t, 10> reply{};
    const std::uint64_t start = line.time_ms();
    // send_command cancels the loop's read and issues a one-byte read before writing Z. The reply
    // 0x01 '0' CR is taken as that byte plus the two then queued. Once the reply is complete, the
    // idle five-byte read resumes and the result is 0.
    EXPECT_EQ(link.send_command("Z", reply, 1000), 0);
    EXPECT_THAT(reply, ElementsAre(0x01, '0', 0x0D, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(line.time_ms() - start, 10u) << "the reply arrives within the first 10 ms sleep";
    EXPECT_THAT(line.ops(), ElementsAre("cancel", "read 1", "write Z", "read 2", "read 5"));
}

TEST_F(LinkFixture, ExchangeWithSilentControllerReturnsMinusOneAfterTheWait) {
    // A controller format of 0 stands for a controller that answers at no format, that is a silent
    // one.
    line.controller.format = 0;
    open_and_read();
    std::array<std::uint8_t, 10> reply{};
    const std::uint64_t start = line.time_ms();
    // The wait is polled in 10 ms sleeps and ends only once more than 1000 ms have passed, here at
    // 1010. The capture is then given up.
    EXPECT_EQ(link.send_command("Z", reply, 1000), -1);
    EXPECT_EQ(line.time_ms() - start, 1010u) << "gives up once more than 1000 ms have passed";
    EXPECT_FALSE(engine.capture().active());
    EXPECT_EQ(engine.capture().result(), ReplyResult::given_up);
}

TEST_F(LinkFixture, ExchangeWithFailedWriteReturnsItsStatus) {
    open_and_read();
    // A failed write returns its own status at once, gives up the capture and logs an entry,
    // without any wait.
    line.fail("write", kFakeFailure);
    std::array<std::uint8_t, 10> reply{};
    const std::uint64_t start = line.time_ms();
    EXPECT_EQ(link.send_command("FT", reply, 1000), kFakeFailure);
    EXPECT_EQ(line.time_ms(), start) << "no wait";
    EXPECT_FALSE(engine.capture().active());
    EXPECT_EQ(engine.capture().result(), ReplyResult::given_up);
    EXPECT_THAT(log.entries, ElementsAre("E0070007"));
}

TEST_F(LinkFixture, ExchangeWithReplyLongerThanItsBufferRunsOut) {
    // The 10-byte buffer holds 9 reply bytes and the next one raises diagnostic 3. The capture
    // stays armed, so the exchange ends with -1 after the wait.
    line.controller.replies["Z"] = "0123456789AB";
    open_and_read();
    std::array<std::uint8_t, 10> reply{};
    EXPECT_EQ(link.send_command("Z", reply, 1000), -1);
    EXPECT_THAT(recorder.lines(), Contains("diag 3"));
    EXPECT_EQ(engine.decoder().skip_count(), 0u) << "the exchange resets the decoder";
    EXPECT_EQ(engine.capture().length(), 0u);
}

// The tick never ends an exchange before its own wait has run out: with the first tick p ms
// (1 to 55) after arming, the third tick of a 110 ms wait ((110 + 54) / 55 + 1 = 3) comes
// p + 110 ms after arming, and the poll gives up 120 ms after arming (at 110 ms the wait has not
// yet been exceeded). What the tick decides is a reply that arrives between its give-up and that
// last poll: refused when the tick came first, taken otherwise.
struct TickCase {
    const char* name;
    std::uint64_t start_ms;  // when the exchange starts; ticks fall on multiples of 55 ms
    std::int32_t result;
    std::vector<std::uint8_t> reply;
    std::vector<std::string> emitted;
};

class TickGiveUp : public LinkFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickGiveUp, DecidesAReplyLaterThanTheWait) {
    const TickCase& c = GetParam();
    open_and_read();
    line.advance(c.start_ms);
    // take() discards what has been recorded so far, so only the exchange's own outputs are
    // compared.
    recorder.take();
    line.controller.reply_delay_ms = 117;  // later than the 110 ms wait, before the last poll
    std::array<std::uint8_t, 10> reply{};
    // The result is -1 when the tick gave up before the late reply and 0 when the reply completed
    // the capture first.
    EXPECT_EQ(link.send_command("Z", reply, 110), c.result);
    EXPECT_EQ(line.time_ms() - c.start_ms, 120u) << "the last poll, whatever the tick did";
    EXPECT_THAT(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 3),
                ElementsAreArray(c.reply));
    EXPECT_THAT(recorder.take(), ElementsAreArray(c.emitted));
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, TickGiveUp,
    ::testing::Values(
        // Ticks at 55, 110 and 165 ms: the capture ends at 165, 115 ms after arming; the reply
        // at 167 starts with 0x01 while no command waits.
        TickCase{"GivesUpBeforeTheLateReply", 50, -1, {0, 0, 0}, {"capture 1", "diag 2"}},
        // Ticks at 55, 110 and 165 ms: the reply at 137 completes the capture before the third.
        TickCase{"GivesUpOnlyAfterTheLastPoll", 20, 0, {0x01, '0', 0x0D}, {"capture 0"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Both commands are refused with kPortInvalidParameter before anything reaches the line.
TEST_F(LinkFixture, CommandsThatCannotBeFramedAreRefused) {
    open_and_read();
    std::array<std::uint8_t, 10> reply{};
    EXPECT_EQ(link.send_command("", reply, 1000), kPortInvalidParameter);
    EXPECT_EQ(link.send_command("PN811", reply, 1000), kPortInvalidParameter);
    EXPECT_THAT(line.ops(), IsEmpty());
}

// probe sends Z and returns 0 only for the fake's default reply. A reply of "1" gives -1 even
// though it arrived.
TEST_F(LinkFixture, ProbeWantsTheSuccessReply) {
    open_and_read();
    EXPECT_EQ(link.probe(), 0);
    line.controller.replies["Z"] = "1";
    EXPECT_EQ(link.probe(), -1);
}

// --- Handshake ---

struct HandshakeCase {
    const char* name;
    // arrange adjusts the fake controller or line before the handshake. writes and formats are the
    // recorded operations filtered by their prefix.
    std::function<void(FakeLine&)> arrange;
    HandshakeResult result;
    std::vector<std::string> writes;
    std::vector<std::string> formats;
    std::vector<std::string> log;
};

class Handshake : public LinkFixture, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, FindsTheController) {
    const HandshakeCase& c = GetParam();
    open_and_read();
    c.arrange(line);
    // The handshake probes with Z at format 1. On silence it tries format 2 (7/2), and if the
    // controller answers there it sends PN81, returns to format 1 and probes again. Silence after
    // that, or no answer at all, logs one entry with the port name.
    EXPECT_EQ(link.handshake(9600), c.result);
    EXPECT_THAT(line.ops_starting("write"), ElementsAreArray(c.writes));
    EXPECT_THAT(line.ops_starting("line"), ElementsAreArray(c.formats));
    EXPECT_THAT(log.entries, ElementsAreArray(c.log));
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, Handshake,
    ::testing::Values(HandshakeCase{"AnswersAtFormatOne",
                                    [](FakeLine&) {},
                                    HandshakeResult::found,
                                    {"write Z"},
                                    {"line 8/1"},
                                    {}},
                      HandshakeCase{"AnswersAtFormatTwoAndSwitches",
                                    [](FakeLine& l) { l.controller.format = 2; },
                                    HandshakeResult::found,
                                    {"write Z", "write Z", "write PN81", "write Z"},
                                    {"line 8/1", "line 7/2", "line 8/1"},
                                    {}},
                      HandshakeCase{"AnswersAtFormatTwoButDoesNotSwitch",
                                    [](FakeLine& l) {
                                        // The controller answers at format 2 but ignores PN81, so
                                        // the final Z at format 1 goes unanswered.
                                        l.controller.format = 2;
                                        l.controller.switches_on_pn81 = false;
                                    },
                                    HandshakeResult::no_answer_after_switch,
                                    {"write Z", "write Z", "write PN81", "write Z"},
                                    {"line 8/1", "line 7/2", "line 8/1"},
                                    {"E0070005 COM1"}},
                      HandshakeCase{"Silent",
                                    [](FakeLine& l) { l.controller.format = 0; },
                                    HandshakeResult::no_answer,
                                    {"write Z", "write Z"},
                                    {"line 8/1", "line 7/2", "line 8/1"},
                                    {"E0070005 COM1"}},
                      HandshakeCase{"FormatOneFails",
                                    [](FakeLine& l) { l.fail("line 8/1"); },
                                    HandshakeResult::format_failed,
                                    {},
                                    {"line 8/1"},
                                    {"E007000A COM1", "E0070005 COM1"}},
                      HandshakeCase{"TimeoutsFail",
                                    [](FakeLine& l) { l.fail("timeouts"); },
                                    HandshakeResult::format_failed,
                                    {},
                                    {},
                                    {"E0070008 COM1", "E0070005 COM1"}},
                      // Silence at format 1 and a port that refuses 7N2: counted as found.
                      HandshakeCase{"FormatTwoFails",
                                    [](FakeLine& l) {
                                        l.controller.format = 0;
                                        l.fail("line 7/2");
                                    },
                                    HandshakeResult::found,
                                    {"write Z"},
                                    {"line 8/1", "line 7/2"},
                                    {"E007000A COM1"}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Initialisation ---

struct InitCase {
    std::uint32_t pen_mode;
    std::vector<std::string> writes;
};

class Initialisation : public LinkFixture, public ::testing::WithParamInterface<InitCase> {};

TEST_P(Initialisation, SendsThePenModeCommand) {
    open_and_read();
    // initialise sends FT and MS, then the pen-mode command (FO, PO or PF for modes 0, 1 and 2,
    // none for mode 3), then AD and PL, and returns 0.
    EXPECT_EQ(link.initialise(GetParam().pen_mode), 0);
    EXPECT_THAT(line.ops_starting("write"), ElementsAreArray(GetParam().writes));
}

INSTANTIATE_TEST_SUITE_P(
    PenModes, Initialisation,
    ::testing::Values(InitCase{0, {"write FT", "write MS", "write FO", "write AD", "write PL"}},
                      InitCase{1, {"write FT", "write MS", "write PO", "write AD", "write PL"}},
                      InitCase{2, {"write FT", "write MS", "write PF", "write AD", "write PL"}},
                      InitCase{3, {"write FT", "write MS", "write AD", "write PL"}}),
    [](const auto& p) { return "PenMode" + std::to_string(p.param.pen_mode); });

TEST_F(LinkFixture, InitialisationSucceedsWithASilentController) {
    // Unanswered commands do not fail initialisation. Each of the five waits its full 1010 ms, and
    // the result is still 0.
    line.controller.format = 0;
    open_and_read();
    const std::uint64_t start = line.time_ms();
    EXPECT_EQ(link.initialise(2), 0);
    EXPECT_EQ(line.time_ms() - start, 5 * 1010u) << "five commands, each waiting 1000 ms";
}

TEST_F(LinkFixture, TouchReportsFlowAfterStartUp) {
    // After the handshake and initialise, the read loop is running again, so reports decode just
    // as before the exchanges.
    open_and_read();
    ASSERT_EQ(link.handshake(9600), HandshakeResult::found);
    ASSERT_EQ(link.initialise(2), 0);
    recorder.take();
    line.receive({0xC0, 0x00, 0x08, 0x00, 0x08, 0x80, 0x00, 0x08, 0x00, 0x08});
    EXPECT_THAT(recorder.take(), ElementsAre("pointer 1 1 128 1919", "pointer 3 1 128 1919"));
}

}  // namespace
}  // namespace engine
