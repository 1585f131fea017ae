// The host's display model: the layout --displays makes, the display queries, a change published
// to the subscribers; and the same through the real qvxhost's socket.
#include "host/display_model.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/event_hub.h"
#include "host/tests/program_under_test.h"
#include "host/tests/raw_client.h"
#include "platform/base/clock.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/host_protocol.h"
#include "testing/xvfb_server.h"

namespace qvx::host {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::QueryKind;

// Parses layout text for the tests, marking the test failed with the parser's message when it is
// refused, but still returning the layout so the caller carries on.
win::DisplayLayout Layout(const char* text) {
    win::DisplayLayout layout;
    std::string error;
    EXPECT_TRUE(win::ParseDisplayLayout(text, &layout, &error)) << error;
    return layout;
}

// Puts an environment variable back as it was when the scope ends.
class EnvironmentScope {
  public:
    // Saves the current value, if there is one, before changing it; a null value unsets the
    // variable, which the DISPLAY test uses to run with no X display.
    EnvironmentScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable when it was not set at construction, so one
    // test's environment does not leak into the next.
    ~EnvironmentScope() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    // Keeps the caller's pointer rather than a copy, so the name must outlive the scope, as the
    // string literals passed here do.
    const char* name_;
    // Empty when the variable was unset at construction, which is what the destructor checks to
    // choose between setting and unsetting.
    std::optional<std::string> old_;
};

TEST(DisplayLayoutFromOptionTest, TheOptionsValueGivesThisLayoutOrMessage) {
    struct Case {
        const char* value;
        const char* layout;  // formatted; nullptr: refused
        const char* error;
    };
    // The empty option gives one 1024x768 monitor at 60 Hz and 32 bits, and a monitor given
    // without rate or depth gets those same two values. A bare number, or a primary monitor that
    // is not at 0,0, is refused with the whole option quoted in the message.
    const Case cases[] = {
        {"", "1024x768+0+0@60:32", ""},
        {"1280x1024,1024x768-1024+0@75", "1280x1024+0+0@60:32,1024x768-1024+0@75:32", ""},
        {"1024", nullptr, "--displays 1024: monitor 1 (\"1024\"): the size must be WIDTHxHEIGHT"},
        {"800x600+0+0,*640x480+800+0", nullptr,
         "--displays 800x600+0+0,*640x480+800+0: the primary monitor does not start at 0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        win::DisplayLayout layout;
        std::string error;
        // The call's success must match whether a layout is expected, and the error must stay
        // empty when it succeeds.
        EXPECT_EQ(DisplayLayoutFromOption(c.value, &layout, &error), c.layout != nullptr);
        EXPECT_EQ(error, c.error);
        if (c.layout != nullptr) {
            // Comparing through the formatter checks the filled-in rate and depth as text as well
            // as the sizes and positions.
            EXPECT_EQ(win::FormatDisplayLayout(layout), c.layout);
        }
    }
    // The default layout's taskbar.
    win::DisplayLayout layout;
    std::string error;
    ASSERT_TRUE(DisplayLayoutFromOption("", &layout, &error));
    // 768 - 740 = 28 pixels at the bottom of the screen are left out of the work area.
    EXPECT_EQ(layout.monitors[0].work_area.bottom, 740);
    // The device name is in Win32 form, with each backslash doubled in the literal.
    EXPECT_EQ(layout.monitors[0].device_name, "\\\\.\\Display1");
}

TEST(DisplayLayoutFromOptionTest, XWithoutADisplayIsRefused) {
    // Clears DISPLAY for this test only, so the value "x" has no X server to read and must be
    // refused with exactly this message.
    EnvironmentScope no_display("DISPLAY", nullptr);
    win::DisplayLayout layout;
    std::string error;
    EXPECT_FALSE(DisplayLayoutFromOption("x", &layout, &error));
    EXPECT_EQ(error, "--displays x: no X display (DISPLAY is not set)");
}

// Xvfb has one 1024x768 screen of depth 24 (pixels of 32 bits).
TEST(DisplayLayoutFromOptionTest, XTakesTheXDisplaysMonitors) {
    // The test is skipped rather than failed on machines without Xvfb.
    if (!backends::testing::XvfbServer::Installed()) GTEST_SKIP() << "no Xvfb";
    std::string why_not;
    const auto server = backends::testing::XvfbServer::Start(why_not);
    ASSERT_NE(server, nullptr) << why_not;
    EnvironmentScope display("DISPLAY", server->display().c_str());
    win::DisplayLayout layout;
    std::string error;
    ASSERT_TRUE(DisplayLayoutFromOption("x", &layout, &error)) << error;
    ASSERT_EQ(layout.monitors.size(), 1u);
    // Only the size and origin are compared, because the test does not fix the refresh rate that
    // is read from the X display.
    EXPECT_EQ(win::FormatDisplayLayout(layout).substr(0, 13), "1024x768+0+0@");
    EXPECT_EQ(layout.monitors[0].bits_per_pixel, 32u);
    EXPECT_TRUE(layout.monitors[0].primary);
}

TEST(DisplayModelTest, QueriesAnswerTheLayoutAndASetIsPublished) {
    VirtualClock clock;
    EventHub hub(clock);
    std::vector<Message> heard;
    // The hub calls this callback for each event it passes to this client, and SetKinds limits
    // those events to display changes.
    const int client = hub.Join([&](Message event) { heard.push_back(std::move(event)); });
    hub.SetKinds(client, win::host_link::kEventDisplayChange);
    DisplayModel model(Layout("1024x768"), hub);

    // kDisplays takes no input bytes; the answer carries the layout both as text and as the
    // encoded record.
    QueryAnswer answer = model.Query(QueryKind::kDisplays, {});
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.text, "1024x768+0+0@60:32");
    EXPECT_EQ(answer.bytes, win::EncodeDisplayLayout(Layout("1024x768")));

    // A bad record changes nothing and tells no one.
    win::DisplayLayout two_primaries = Layout("1024x768,800x600");
    // Marking the second monitor primary as well gives a record that the model must refuse.
    two_primaries.monitors[1].primary = true;
    answer = model.Query(QueryKind::kSetDisplays, win::EncodeDisplayLayout(two_primaries));
    EXPECT_EQ(answer.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(answer.text, "the display layout is refused: more than one monitor is primary");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(model.layout(), Layout("1024x768"));

    const std::vector<std::uint8_t> wanted =
        win::EncodeDisplayLayout(Layout("1280x1024,1024x768-1024+0@75"));
    // A successful set echoes the record back, publishes the same bytes as exactly one event, and
    // kDisplays answers with them from then on.
    answer = model.Query(QueryKind::kSetDisplays, wanted);
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.bytes, wanted);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, MessageType::kEvent);
    EXPECT_EQ(heard[0].kind, win::host_link::kEventDisplayChange);
    EXPECT_EQ(heard[0].bytes, wanted);
    EXPECT_EQ(model.Query(QueryKind::kDisplays, {}).bytes, wanted);
}

// --- The real program ---------------------------------------------------------------------

using testing::In;
using testing::kGenerous;
using testing::Program;
using testing::RawClient;
using testing::ReadThrough;

// Each test gets a state directory in the test temp directory, named after this process's id. It
// is removed before and after the test, so a leftover from an earlier run cannot affect it.
class QvxhostDisplays : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::filesystem::path(::testing::TempDir()) /
                 ("qvxhost_displays_" + std::to_string(getpid()));
        std::filesystem::remove_all(state_);
    }
    void TearDown() override { std::filesystem::remove_all(state_); }

    std::vector<std::string> Args(const std::string& displays) {
        // Every run uses the same output and state options and differs only in the --displays
        // value.
        return {QVX_HOST_PROGRAM, "--output",   "print", "--state-dir",
                state_.string(),  "--displays", displays};
    }

    std::filesystem::path state_;
};

TEST_F(QvxhostDisplays, ABadLayoutStopsTheHostAsACommandLineError) {
    // Each value is refused while the command line is read, so the host must exit on its own
    // instead of running.
    for (const char* displays : {"1024", "1024x768:12", "*800x600+0+0,*640x480"}) {
        SCOPED_TRACE(displays);
        Program host(Args(displays));
        ASSERT_TRUE(host.started());
        // Exit waits a generous time; an empty result means the host was still running when that
        // time ran out.
        const std::optional<int> status = host.Exit(In(kGenerous));
        ASSERT_TRUE(status.has_value()) << "qvxhost did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        // The status must be a normal exit with code 2, not a signal or some other code.
        EXPECT_EQ(WEXITSTATUS(*status), 2);
    }
}

// One client subscribes to display changes; another reads the layout and sets a new one; the
// first hears of it with the new record, and the host answers the new layout from then on.
TEST_F(QvxhostDisplays, ASetLayoutIsServedAndSeenByASubscriber) {
    Program host(Args("1280x1024,1024x768-1024+0@75"));
    ASSERT_TRUE(host.started());
    // The socket is used only after the host has printed its running line.
    const std::vector<std::string> start =
        ReadThrough(host, "qvxhost: running; SIGINT or SIGTERM stops it", In(kGenerous));
    ASSERT_FALSE(start.empty());
    ASSERT_EQ(start.back(), "qvxhost: running; SIGINT or SIGTERM stops it");
    const std::filesystem::path socket = host.runtime_dir() / "qvxhost.sock";

    // The subscriber speaks the raw protocol, sending hello and then subscribe, and waits for each
    // reply before it sends the next message.
    RawClient subscriber(socket);
    Message hello;
    hello.type = MessageType::kHello;
    hello.pid = static_cast<std::uint32_t>(getpid());
    ASSERT_TRUE(subscriber.Send(hello));
    ASSERT_EQ(subscriber.Next()->type, MessageType::kHelloReply);
    Message subscribe;
    subscribe.type = MessageType::kSubscribe;
    subscribe.kind = win::host_link::kEventDisplayChange;
    ASSERT_TRUE(subscriber.Send(subscribe));
    const std::optional<Message> subscribed = subscriber.Next();
    ASSERT_TRUE(subscribed.has_value());
    EXPECT_EQ(subscribed->type, MessageType::kSubscribeReply);
    EXPECT_EQ(subscribed->status, STATUS_SUCCESS);

    std::shared_ptr<win::DeviceGateway> gateway;
    std::string message;
    // The setter connects through the same path a client uses; the cast requires the gateway to be
    // a HostLink.
    ASSERT_EQ(win::ConnectToHostAt(socket, &gateway, &message), ERROR_SUCCESS) << message;
    auto& setter = dynamic_cast<win::HostLink&>(*gateway);
    Message query;
    query.type = MessageType::kQuery;
    query.kind = static_cast<std::uint32_t>(QueryKind::kDisplays);
    std::optional<Message> reply = setter.Call(query);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, STATUS_SUCCESS);
    EXPECT_EQ(reply->bytes, win::EncodeDisplayLayout(Layout("1280x1024,1024x768-1024+0@75")));

    // 50 Hz and 16 bits differ from the starting layout, so the event and the later query can only
    // match if they carry the new record.
    const std::vector<std::uint8_t> wanted = win::EncodeDisplayLayout(Layout("1920x1080@50:16"));
    Message set;
    set.type = MessageType::kQuery;
    set.kind = static_cast<std::uint32_t>(QueryKind::kSetDisplays);
    set.bytes = wanted;
    reply = setter.Call(set);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, STATUS_SUCCESS);

    // The event arrives on the subscriber's connection, not on the setter's connection.
    const std::optional<Message> event = subscriber.Next();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, MessageType::kEvent);
    EXPECT_EQ(event->kind, win::host_link::kEventDisplayChange);
    EXPECT_EQ(event->bytes, wanted);

    reply = setter.Call(query);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes, wanted);

    // Cutting the record to 15 bytes makes it shorter than its header, so the host refuses it with
    // that parse message.
    set.bytes.resize(15);
    reply = setter.Call(set);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(reply->text, "the display layout is refused: the record is shorter than its header");
}

}  // namespace
}  // namespace qvx::host
