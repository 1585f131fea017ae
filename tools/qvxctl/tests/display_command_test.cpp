// qvxctl display: its arguments, what "list" prints and what "set" sends, over a host link that
// keeps a layout as the host does; and the message when no host runs.
#include "tools/qvxctl/display_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/tests/registry_test_support.h"
#include "platform/win32/display_layout.h"
#include "platform/win32/tests/query_host_link.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::QueryKind;

// Parses layout text the way the tool does. A parse failure is only a non-fatal expectation that
// carries the parser's message, so the test goes on with whatever the layout holds.
win::DisplayLayout Layout(const char* text) {
    win::DisplayLayout layout;
    std::string error;
    EXPECT_TRUE(win::ParseDisplayLayout(text, &layout, &error)) << error;
    return layout;
}

// A host link that answers the display queries from a layout of its own, as the host does, and
// keeps the requests it was sent.
class DisplayLink : public win::testing::QueryHostLink {
  public:
    // The layout given here stands as the host's current one: "list" reads it, and an accepted
    // "set" replaces it.
    explicit DisplayLink(win::DisplayLayout layout) : layout_(std::move(layout)) {}

    // Each request is recorded before anything else, so a lost call still shows in requests. When
    // lost is set, the empty optional is what the command reports as a lost connection. Every
    // reply that is given carries the layout as it stands after the request, so the reply to a set
    // holds the new layout.
    std::optional<Message> Call(Message request) override {
        requests.push_back(request);
        if (lost) return std::nullopt;
        Message reply;
        reply.type = MessageType::kQueryReply;
        // Only a set can change the layout or be refused. Any other kind just gets the current
        // layout encoded.
        if (request.kind == static_cast<std::uint32_t>(QueryKind::kSetDisplays)) {
            // A set is refused with STATUS_INVALID_PARAMETER and the refusal text, and the layout
            // stays as it was.
            if (!refusal.empty()) {
                reply.status = STATUS_INVALID_PARAMETER;
                reply.text = refusal;
                return reply;
            }
            // The sent bytes replace layout_. A decode error fails the test, but an answer is
            // still given.
            EXPECT_EQ(win::DecodeDisplayLayout(request.bytes, &layout_), win::LayoutError::kNone);
        }
        reply.bytes = win::EncodeDisplayLayout(layout_);
        return reply;
    }

    // These fields are public so that each test can read what was sent and choose between a lost
    // host and a refusal.
    std::vector<Message> requests;
    bool lost = false;
    std::string refusal;

  private:
    win::DisplayLayout layout_;
};

struct DisplayRun {
    // -1 stays only if no run happened, because every run sets the code.
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the command through its library entry point on the given link, and keeps the exit code and
// both streams.
DisplayRun DisplayOn(DisplayLink& link, std::vector<std::string> args) {
    std::ostringstream out, err;
    DisplayRun run;
    run.code = RunDisplayOn(link, args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(DisplayCommandTest, ArgumentsAreListOrSetWithALayout) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" when they are good
    };
    const Case cases[] = {
        {{"list"}, ""},
        {{"set", "1280x1024,1024x768-1024+0@75"}, ""},
        {{}, "display takes \"list\" or \"set LAYOUT\""},
        {{"list", "all"}, "display takes \"list\" or \"set LAYOUT\""},
        {{"set"}, "display takes \"list\" or \"set LAYOUT\""},
        {{"set", "1024"},
         "bad layout \"1024\": monitor 1 (\"1024\"): the size must be WIDTHxHEIGHT"},
        {{"set", "800x600+8+0"},
         "bad layout \"800x600+8+0\": the primary monitor does not start "
         "at 0,0"},
    };
    for (const Case& c : cases) {
        // Labels each case by its first argument and its argument count, for example "set 2"; an
        // empty argument list is labelled "(none)".
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + std::to_string(c.args.size()));
        std::string error;
        // The check must succeed exactly when the case expects no error. It must also leave error
        // as "" on success, because the comparison that follows is exact.
        EXPECT_EQ(CheckDisplayArgs(c.args, &error), *c.error == '\0');
        EXPECT_EQ(error, c.error);
    }
}

TEST(DisplayCommandTest, ListPrintsEachMonitorTheVirtualScreenAndDoubleClick) {
    // Monitor 1 comes first and is primary at 0,0 with the defaults, 60 Hz and 32 bits. Monitor 2
    // sits at -1024,0 with 75 Hz and 16 bits. The virtual screen runs from -1024 to 1280, which
    // makes it 2304 wide and 1024 high. Only the primary's work area is shorter, by 28 rows (1024
    // to 996).
    DisplayLink link(Layout("1280x1024,1024x768-1024+0@75:16"));
    const DisplayRun run = DisplayOn(link, {"list"});
    EXPECT_EQ(run.code, kExitOk);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "\\\\.\\Display1  1280x1024 at 0,0  60 Hz  32 bits  work area 0,0 1280x996  primary\n"
              "\\\\.\\Display2  1024x768 at -1024,0  75 Hz  16 bits  work area -1024,0 1024x768\n"
              "virtual screen  2304x1024 at -1024,0\n"
              "double-click  500 ms within 4x4\n");
    // A list sends exactly one query, of kind kDisplays, and no set.
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].type, MessageType::kQuery);
    EXPECT_EQ(link.requests[0].kind, static_cast<std::uint32_t>(QueryKind::kDisplays));
}

// The host's double-click settings stay: only the monitors change.
TEST(DisplayCommandTest, SetSendsTheNewMonitorsWithTheHostsDoubleClick) {
    win::DisplayLayout before = Layout("1024x768");
    // 437 is not the 500 a parsed layout gets, so seeing it in the set proves the host's own value
    // was carried over.
    before.double_click_ms = 437;
    DisplayLink link(before);
    // "*" makes the second monitor primary. In the output it is Display2 at 0,0, and its work area
    // is 768 - 28 = 740 rows high.
    const DisplayRun run = DisplayOn(link, {"set", "800x600-800+0,*1024x768+0+0"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.code, kExitOk);
    win::DisplayLayout sent = Layout("800x600-800+0,*1024x768+0+0");
    sent.double_click_ms = 437;
    // The set is the second request, after one that reads the host's layout. The output is printed
    // from the set's reply: -800 + 800 + 1024 gives a virtual screen 1824 wide.
    ASSERT_EQ(link.requests.size(), 2u);
    EXPECT_EQ(link.requests[1].kind, static_cast<std::uint32_t>(QueryKind::kSetDisplays));
    EXPECT_EQ(link.requests[1].bytes, win::EncodeDisplayLayout(sent));
    EXPECT_EQ(run.out,
              "\\\\.\\Display1  800x600 at -800,0  60 Hz  32 bits  work area -800,0 800x600\n"
              "\\\\.\\Display2  1024x768 at 0,0  60 Hz  32 bits  work area 0,0 1024x740  primary\n"
              "virtual screen  1824x768 at -800,0\n"
              "double-click  437 ms within 4x4\n");
}

TEST(DisplayCommandTest, ARefusalOrALostHostFails) {
    DisplayLink refusing(Layout("1024x768"));
    // A refusal's text is printed after "qvxhost refused:", and nothing goes to standard output.
    refusing.refusal = "the display layout is refused: no monitor is primary";
    DisplayRun run = DisplayOn(refusing, {"set", "640x480"});
    EXPECT_EQ(run.code, kExitFailed);
    EXPECT_EQ(run.err,
              "qvxctl: qvxhost refused: the display layout is refused: no monitor is "
              "primary\n");
    EXPECT_EQ(run.out, "");

    DisplayLink lost(Layout("1024x768"));
    lost.lost = true;
    run = DisplayOn(lost, {"list"});
    EXPECT_EQ(run.code, kExitFailed);
    EXPECT_EQ(run.err, "qvxctl: the connection to qvxhost was lost\n");
}

TEST(DisplayCommandTest, NoHostRunning) {
    // An empty temporary folder holds no socket, so the tool finds no host. The old
    // QVX_RUNTIME_DIR is restored, or unset if there was none, right after the run and before any
    // expectation.
    reg::testing::TempDir folder;
    const char* old = std::getenv("QVX_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("QVX_RUNTIME_DIR", folder.Path().c_str(), 1);
    std::istringstream in;
    std::ostringstream out, err;
    const std::vector<std::string> args = {"list"};
    // RunDisplay finds the host on its own, by looking for qvxhost.sock in QVX_RUNTIME_DIR.
    const int code = RunDisplay(args, in, out, err);
    saved ? ::setenv("QVX_RUNTIME_DIR", saved->c_str(), 1) : ::unsetenv("QVX_RUNTIME_DIR");
    EXPECT_EQ(code, kExitFailed);
    EXPECT_EQ(err.str(), "qvxctl: no qvxhost is running (no socket at " +
                             (folder.Path() / "qvxhost.sock").string() + ")\n");
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace qvx::ctl
