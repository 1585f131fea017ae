// Touch scripts: parsing and loading, the reports a played script produces on virtual time, and
// a script that waits for a host to finish its start-up.
#include <gtest/gtest.h>

#include "sim/script_player.h"
#include "sim/tests/sim_fixture.h"

namespace sim::testing {
namespace {

using std::chrono::milliseconds;
using ByteRun = std::vector<std::uint8_t>;

// One millisecond's worth of sent bytes; the defaulted == compares both the time and the bytes, so
// a whole table of expected bursts can be matched at once.
struct Burst {
    std::int64_t at_ms;
    ByteRun bytes;
    friend bool operator==(const Burst&, const Burst&) = default;
};

// What was sent, grouped by the millisecond it was sent in.
std::vector<Burst> Bursts(const std::vector<Sent>& sent) {
    std::vector<Burst> bursts;
    for (const Sent& s : sent) {
        const auto ms = std::chrono::duration_cast<milliseconds>(s.at).count();
        // duration_cast truncates, so a byte sent at 5.2 ms falls in burst 5. A new burst starts
        // only when the millisecond differs from the last one, which relies on the recorder
        // keeping bytes in send order.
        if (bursts.empty() || bursts.back().at_ms != ms) bursts.push_back({ms, {}});
        bursts.back().bytes.push_back(s.byte);
    }
    return bursts;
}

// Parses and plays the script on the fixture's virtual clock. On a parse error it reports the
// message as a test failure and returns no bursts.
std::vector<Burst> Play(SimFixture& sim, std::string_view text) {
    ScriptParse parse = ParseTouchScript(text);
    EXPECT_TRUE(parse.script.has_value()) << parse.error;
    if (!parse.script) return {};
    ScriptPlayer player(sim.controller, std::move(*parse.script));
    player.start();
    // The 10 s virtual bound stops a script that never finishes, such as an unbounded repeat, from
    // hanging the test.
    EXPECT_TRUE(sim.clock.run_until([&] { return player.finished_locked(); }, milliseconds(10000)));
    // Ten more milliseconds let bytes still on the line be recorded, such as a last 5-byte report,
    // which takes 5.2 ms at 9600.
    sim.clock.run_for(milliseconds(10));
    return Bursts(sim.recorder.take());
}

// a is taken by value so that the shared report constants are never changed.
ByteRun Join(ByteRun a, const ByteRun& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct PlayCase {
    const char* name;
    const char* script;
    std::vector<Burst> expected;
};

// Five-byte reports: status (0x80, touching 0x40, pen 0x20), then X14 = X * 8 and Y14 = Y * 8 as
// low and high seven bits.
const ByteRun kDownAt128x256{0xC0, 0x00, 0x08, 0x00, 0x10};  // X14 1024 = 8*128, Y14 2048 = 16*128
const ByteRun kLiftAt128x256{0x80, 0x00, 0x08, 0x00, 0x10};
const ByteRun kDownAt0x0{0xC0, 0x00, 0x00, 0x00, 0x00};
const ByteRun kAt50x100{0xC0, 0x10, 0x03, 0x20, 0x06};   // X14 400 = 3*128+16, Y14 800 = 6*128+32
const ByteRun kAt100x200{0xC0, 0x20, 0x06, 0x40, 0x0C};  // X14 800, Y14 1600 = 12*128+64
const ByteRun kPenDown{0xE0, 0x78, 0x7F, 0x00, 0x00};    // X 2047: X14 16376 = 127*128+120
const ByteRun kPenLift{0xA0, 0x78, 0x7F, 0x00, 0x00};
const ByteRun kDownAt5{0xC0, 0x28, 0x00, 0x28, 0x00};  // X14 = Y14 = 40
const ByteRun kLiftAt5{0x80, 0x28, 0x00, 0x28, 0x00};

// At rate 100 a report goes out every 10 ms while touching, so hold 30 after a down at 0 gives
// reports at 0, 10, 20 and 30, with the lift-off in the same millisecond as the last. A 20 ms move
// to 100 200 at that rate arrives in two steps, 50 100 and then 100 200.
TEST(SimScript, PlayedScriptsGiveTheirReportsOnTime) {
    const PlayCase cases[] = {
        {"hold at 100 reports a second, then lift",
         "rate 100\ndown 128 256\nhold 30\nup\n",
         {{0, kDownAt128x256},
          {10, kDownAt128x256},
          {20, kDownAt128x256},
          {30, Join(kDownAt128x256, kLiftAt128x256)}}},
        {"move in two steps, lift-off dropped, then noise bytes",
         "rate 100\ndown 0 0\nmove 100 200 20\nup drop\nnoise 3F 7A\n",
         {{0, kDownAt0x0}, {10, kAt50x100}, {20, Join(kAt100x200, {0x3F, 0x7A})}}},
        {"pen touch", "pen\ndown 2047 0\nup\n", {{0, Join(kPenDown, kPenLift)}}},
        {"repeat",
         "repeat 2\n  down 5 5\n  up\n  wait 10\nend\n",
         {{0, Join(kDownAt5, kLiftAt5)}, {10, Join(kDownAt5, kLiftAt5)}}},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimFixture sim(ModelOptions("KR3"));
        EXPECT_EQ(Play(sim, c.script), c.expected);
    }
}

TEST(SimScript, LineRateLimitsTheReportsWithoutARate) {
    // At 9600 baud 8N1 a report takes 5 characters of 10 bits: 5.2 ms; a 20 ms hold gives
    // reports at 0, 5, 10 and 15 ms.
    SimFixture sim(ModelOptions("KR3"));
    // With no rate step, only the line limits the reports: they are sent at 0, 5.2, 10.4 and 15.6
    // ms, which truncate to 0, 5, 10 and 15.
    const std::vector<Burst> bursts = Play(sim, "down 128 256\nhold 20\n");
    std::vector<std::int64_t> times;
    for (const Burst& b : bursts)
        times.push_back(b.at_ms);
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 5, 10, 15}));
}

// A silence step without a time lasts past the end of its script, so the fixture's own command
// gets nothing until a second script plays answer.
TEST(SimScript, SilenceStopsTheAnswersUntilAnswer) {
    SimFixture sim(ModelOptions("KR3"));
    Play(sim, "silence\n");
    EXPECT_EQ(sim.command("Z"), "");
    Play(sim, "answer\n");
    EXPECT_EQ(sim.command("Z"), Framed("0"));
}

TEST(SimScript, BadScriptsNameTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"down 10\n", "line 1: use: down X Y"},
        {"wait 5\nfly 1 2\n", "line 2: unknown step \"fly\""},
        {"\nrepeat 2\ndown 1 1\n", "line 2: \"repeat\" without \"end\""},
        {"down 3000 1\n", "line 1: a point's coordinates lie in 0..2047"},
        {"noise 3G\n", "line 1: \"3G\" is not a hex byte"},
        {"end\n", "line 1: \"end\" without \"repeat\""},
        {"hold soon\n", "line 1: a time is a whole number of milliseconds"},
        // Binary is quoted escaped, and a long word cut at 64 characters.
        {"fl\x01y\xff 1\n", "line 1: unknown step \"fl\\x01y\\xFF\""},
        {"noise 3\x80\n", "line 1: \"3\\x80\" is not a hex byte"},
        {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n",
         "line 1: unknown step "
         "\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb...\""},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const ScriptParse parse = ParseTouchScript(text);
        EXPECT_FALSE(parse.script.has_value());
        EXPECT_EQ(parse.error, message);
    }
}

// What a host does to the line before a script that waits for it may play.
struct HostStep {
    std::int64_t at_ms;
    const char* command;  // nullptr: the host opens the line (binds it)
};

struct HostStartCase {
    const char* name;
    std::vector<HostStep> host;
    std::vector<Burst> expected;
};

const ByteRun kZReply{0x01, '0', 0x0D};  // SOH "0" CR, 2 ms after the command

// Each time the host opens the line or sends a command, the two-second wait starts again. For
// example, commands at 301 and 1300 put the noise byte at 3300, and a reopen at 1000 puts it at
// 3000.
TEST(SimScript, AScriptWaitingForTheHostPlaysTwoSecondsAfterItsLastCommand) {
    const HostStartCase cases[] = {
        {"a program that opens the line and sends nothing", {{300, nullptr}}, {{2300, {0x55}}}},
        {"a driver that probes and initialises, with an unanswered wait between",
         {{300, nullptr}, {301, "Z"}, {1300, "Z"}},
         {{303, kZReply}, {1302, kZReply}, {3300, {0x55}}}},
        {"a line nobody opens for 20 s", {{20000, nullptr}}, {{22000, {0x55}}}},
        {"a port opened, closed by the driver and opened again",
         {{300, nullptr}, {1000, nullptr}},
         {{3000, {0x55}}}},
    };
    for (const HostStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        qvx::VirtualClock clock;
        Controller controller(clock, ModelOptions("KR3"));
        Recorder recorder(clock);
        ScriptParse parse = ParseTouchScript("noise 55\n");
        ASSERT_TRUE(parse.script.has_value());
        ScriptPlayer player(controller, std::move(*parse.script));
        player.start_when_host_ready();
        // sleep_until moves virtual time to each step. Attaching the recorder counts as the host
        // opening the line, and attaching it again counts as a reopen.
        for (const HostStep& step : c.host) {
            clock.sleep_until(milliseconds(step.at_ms));
            if (step.command == nullptr) {
                controller.attach(&recorder);
            } else {
                // The command is given at the controller's own line settings, so it is read as
                // valid and answered 2 ms later.
                controller.receive(Bytes(Framed(step.command)), controller.line_settings());
            }
        }
        // The 30 s bound leaves room for the case where the line opens at 20 s and the byte goes
        // out at 22 s.
        EXPECT_TRUE(clock.run_until([&] { return player.finished_locked(); }, milliseconds(30000)));
        clock.run_for(milliseconds(10));
        EXPECT_EQ(Bursts(recorder.take()), c.expected);
        // Detaches before the scope ends. The recorder is declared after the controller, so it is
        // destroyed first and must not stay attached.
        controller.attach(nullptr);
    }
}

TEST(SimScript, AScriptWaitingForAHostThatNeverComesStopsCleanly) {
    qvx::VirtualClock clock;
    Controller controller(clock, ModelOptions("KR3"));
    ScriptParse parse = ParseTouchScript("noise 55\n");
    ASSERT_TRUE(parse.script.has_value());
    ScriptPlayer player(controller, std::move(*parse.script));
    player.start_when_host_ready();
    // No host ever opens the line, so after 5 s the player is still waiting when stop is called.
    clock.run_for(milliseconds(5000));
    player.stop();
    // finished_locked is read while held keeps the clock's lock.
    auto held = clock.lock();
    EXPECT_TRUE(player.finished_locked());
}

// A folder is refused before any open is tried. A missing file gives no reason. A path that runs
// through demo.touch, a file, fails with the system's own text. A control character in a path is
// shown escaped.
TEST(SimScript, ScriptFilesThatCannotBePlayedAreRefusedByName) {
    const std::string folder = QVX_SIM_SCRIPTS_DIR;
    const std::pair<std::string, std::string> cases[] = {
        {folder, folder + ": is a folder, not a touch script file"},
        {"/nonexistent/a.touch", "/nonexistent/a.touch: cannot be read"},
        // Any other reason the system gives is named.
        {folder + "/demo.touch/a.touch",
         folder + "/demo.touch/a.touch: cannot be read (Not a directory)"},
        {"/nonexistent/\x1b[2J.touch", "/nonexistent/\\x1B[2J.touch: cannot be read"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        const ScriptParse parse = LoadTouchScript(path);
        EXPECT_FALSE(parse.script.has_value());
        EXPECT_EQ(parse.error, message);
    }
}

// Checks that the demo script shipped with the simulator still parses.
TEST(SimScript, DemoScriptParses) {
    const ScriptParse parse = LoadTouchScript(QVX_SIM_SCRIPTS_DIR "/demo.touch");
    EXPECT_TRUE(parse.script.has_value()) << parse.error;
}

}  // namespace
}  // namespace sim::testing
